/*
 * Plays one clip through a plug-in's ingest session and hands out its pictures and sound by frame
 * number. Opening takes the frame times from the preview movie, then delivers frame 0 to learn the
 * size, colour and sound format. After that, a request is answered from a small cache, by reading
 * the running session forward, or by restarting it at the wanted frame. The position of the next
 * delivery, the sound left over and the cache change together, and no lock is taken here, so calls
 * on one reader must not overlap.
 */
#include "peers/tavlo-host/ClipReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <optional>

#include "peers/tavlo-host/ClipJson.h"
#include "peers/tavlo-host/ClipTiming.h"
#include "peers/tavlo-host/DeliveredPicture.h"
#include "peers/tavlo-host/HostPlugin.h"
#include "peers/tavlo-host/HostRecord.h"
#include "platform/movie/ByteCursor.h"
#include "platform/movie/Movie.h"

using namespace platform::movie;

namespace tavlo_host {

namespace {

// The frames' display times from the display start, in order, and the
// rate they run at: exact for a constant rate, the average otherwise.
std::vector<int64_t> displayTimesOf(const Media& media) {
  std::vector<int64_t> times;
  const int64_t start = media.displayStartTime();
  // Sample numbers start at 1. Samples without a display time or before the display start are
  // skipped, so the clip may have fewer frames than the track has samples.
  for (uint32_t s = 1; s <= media.sampleCount(); ++s) {
    if (auto t = media.samples.displayTime(s); t && *t >= start) times.push_back(*t - start);
  }
  // Samples are stored in decode order, which may differ from display order; the index in this
  // list is the frame number used everywhere else.
  std::sort(times.begin(), times.end());
  return times;
}

void reduce(int64_t& num, int64_t& den) {
  const int64_t g = std::gcd(num, den);
  // The greatest common divisor is 0 when both numbers are 0, and the test then avoids a division
  // by zero. 24000/1000 becomes 24/1; 30000/1001 stays.
  if (g > 1) {
    num /= g;
    den /= g;
  }
}

// The pixel aspect and the fields of the delivered description.
void readGeometry(const DeliveredPicture& picture, ClipFacts& f) {
  // Larger values are not taken over, and the facts keep the aspect they had.
  if (picture.aspectH < 65536 && picture.aspectV < 65536) {
    f.sarNum = static_cast<int>(picture.aspectH);
    f.sarDen = static_cast<int>(picture.aspectV);
  }
  f.progressive = picture.fields != 2;
  // 1 and 9: the top field first (temporal and spatial order).
  f.topFieldFirst = picture.fieldOrder == 0 || picture.fieldOrder == 1 || picture.fieldOrder == 9;
}

// What the delivered sound is and what it is handed on as; the reason
// when it cannot be handed on.
std::optional<std::string> readSound(const AudioStreamBasicDescription& d, ClipFacts& f) {
  // The facts are written only once the format is accepted, so a returned reason leaves them
  // untouched.
  if (d.mFormatID != fourcc("lpcm")) return "compressed sound (" + fourccText(d.mFormatID) + ")";
  const bool isFloat = d.mFormatFlags & kAudioFormatFlagIsFloat;
  const bool isSigned = d.mFormatFlags & kAudioFormatFlagIsSignedInteger;
  const uint32_t bits = d.mBitsPerChannel;
  const std::string what = std::to_string(bits) + "-bit " +
                           (isFloat    ? "float"
                            : isSigned ? "signed"
                                       : "unsigned");
  // Only tightly packed, interleaved samples pass. 24-bit stereo must have 6 bytes a frame; the
  // same samples in 4-byte slots make 8 and are refused.
  if (d.mChannelsPerFrame == 0 || bits % 8 || d.mBytesPerFrame != d.mChannelsPerFrame * bits / 8)
    return what + " sound in " + std::to_string(d.mBytesPerFrame) + " bytes for " +
           std::to_string(d.mChannelsPerFrame) + " channels";
  // Written as a negated range so that a rate that is not a number is refused too.
  if (!(d.mSampleRate >= 1 && d.mSampleRate <= 1e6))
    return "sound at " + std::to_string(d.mSampleRate) + " samples a second";
  // Some depths change on the way: 64-bit float is handed on as 32-bit float, and 24-bit integers
  // as 32-bit ones.
  if (isFloat && (bits == 32 || bits == 64))
    f.sound = SoundFormat::F32;
  else if (!isFloat && bits == 8)
    f.sound = SoundFormat::U8;
  else if (!isFloat && isSigned && bits == 16)
    f.sound = SoundFormat::S16;
  else if (!isFloat && isSigned && (bits == 24 || bits == 32))
    f.sound = SoundFormat::S32;
  else
    return what + " sound";
  f.soundBits = static_cast<int>(bits);
  f.soundFloat = isFloat;
  f.soundSigned = isSigned;
  f.soundBigEndian = bits > 8 && (d.mFormatFlags & kAudioFormatFlagIsBigEndian);
  f.soundRate = static_cast<int>(d.mSampleRate);
  f.soundChannels = static_cast<int>(d.mChannelsPerFrame);
  return std::nullopt;
}

// Bytes of one sample of one channel, not of a whole sample frame.
size_t handedOnBytes(SoundFormat format) {
  return format == SoundFormat::U8 ? 1 : format == SoundFormat::S16 ? 2 : 4;
}

// Delivered samples as handed on, appended to out (see ClipFacts).
void appendSound(const ClipFacts& f, const uint8_t* in, size_t samples, std::vector<uint8_t>& out) {
  // The count covers the samples of all channels together: 100 frames of stereo are 200 samples.
  const size_t inBytes = static_cast<size_t>(f.soundBits) / 8, outBytes = handedOnBytes(f.sound);
  const size_t from = out.size();
  out.resize(from + samples * outBytes);
  uint8_t* o = out.data() + from;
  // The usual case: delivered as handed on.
  if (inBytes == outBytes && inBytes > 1 && !f.soundBigEndian) {
    // One-byte samples do not take this path, since signed ones still need the conversion below.
    std::memcpy(o, in, samples * outBytes);
    return;
  }
  for (size_t i = 0; i < samples; ++i, in += inBytes, o += outBytes) {
    // The sample's bytes from the least significant up.
    uint8_t b[8];
    for (size_t k = 0; k < inBytes; ++k) b[k] = f.soundBigEndian ? in[inBytes - 1 - k] : in[k];
    if (f.soundBits == 8) {
      // Flipping the top bit moves signed values to the unsigned range: -128 becomes 0, 0 becomes
      // 128 and 127 becomes 255.
      o[0] = f.soundSigned ? static_cast<uint8_t>(b[0] ^ 0x80) : b[0];
    } else if (f.soundBits == 64) {
      uint64_t bitsOf = 0;
      for (size_t k = 0; k < 8; ++k) bitsOf |= uint64_t(b[k]) << (8 * k);
      double value;
      std::memcpy(&value, &bitsOf, sizeof value);
      const float narrow = static_cast<float>(value);
      std::memcpy(o, &narrow, sizeof narrow);
    } else {
      // 24-bit samples fill the upper three bytes of 32.
      const size_t pad = outBytes - inBytes;
      uint32_t v = 0;
      // The shift includes the padding: with one byte of it, the 24-bit value 0x123456 becomes
      // 0x12345600 and keeps its loudness. For 16 and 32 bits the padding is 0.
      for (size_t k = 0; k < inBytes; ++k) v |= uint32_t(b[k]) << (8 * (k + pad));
      std::memcpy(o, &v, outBytes);
    }
  }
}

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

}  // namespace

// Gives null with the reason in why on failure. The reader already owns the session by then, so an
// early return also shuts it down through the destructor.
std::unique_ptr<ClipReader> ClipReader::open(radhost::MIORADPlugin& plugin, const std::string& path,
                                             const std::string& clipName, std::string& why) {
  std::unique_ptr<ClipReader> reader(new ClipReader);
  reader->clip_ = findClip(plugin, path, clipName, why);
  if (!reader->clip_) return nullptr;
  radhost::MIORADClipDataSourceProtocol& clip = *reader->clip_;
  reader->session_ = clip.ingestObject();
  if (!reader->session_) {
    why = "the clip " + clip.name() + " offers no ingest session";
    return nullptr;
  }
  auto movie = clip.previewMovie();
  const Track* video = movie ? movie->firstTrack(fourcc("vide")) : nullptr;
  if (!video || !video->media.timeScale || !video->media.sampleCount()) {
    why = "the movie of the clip " + clip.name() + " has no readable pictures";
    return nullptr;
  }
  ClipFacts& f = reader->facts_;
  reader->displayTimes_ = displayTimesOf(video->media);
  f.name = clip.name();
  f.frames = static_cast<int64_t>(reader->displayTimes_.size());
  f.timeScale = video->media.timeScale;
  const auto& times = reader->displayTimes_;
  // A single frame has no gap to measure, so the track's whole duration serves as the step.
  int64_t step = times.size() > 1 ? times[1] - times[0] : video->media.decodeDuration();
  for (size_t i = 1; i < times.size(); ++i) {
    // One differing gap sets the step to 0, and it stays 0 whatever follows. Times 0, 1001, 2002
    // at scale 30000 give 30000/1001; times 0, 1001, 3003 lead to the average below.
    if (times[i] - times[i - 1] != step) step = 0;
  }
  if (step > 0) {
    f.rateNum = f.timeScale;
    f.rateDen = step;
  } else {
    // Samples over duration: 3 samples lasting 4004 units at scale 30000 give 90000/4004, reduced
    // to 22500/1001. The lower bound of 1 keeps the denominator from being zero.
    f.rateNum = int64_t(video->media.sampleCount()) * f.timeScale;
    f.rateDen = std::max<int64_t>(1, video->media.decodeDuration());
  }
  reduce(f.rateNum, f.rateDen);

  const auto created = isoDate(clip.creationDate());
  f.metadata = {{"title", clip.name()},
                {"reel_name", clip.reelName()},
                {"make", clip.deviceManufacturer()},
                {"model", text(clip.deviceModelName())},
                {"serial_number", text(clip.deviceSerialNumber())},
                {"creation_time", created.is_string() ? created.get<std::string>() : std::string()},
                {"camera_settings", settingsText(clip)}};
  const auto props = clip.extendedProperties();
  if (const auto* list = props.array()) {
    for (const auto& p : *list) {
      const std::string id = p.stringFor("identifier");
      auto value = clip.valueForKey(id);
      // Only text values are taken; numbers, lists and dates under an identifier are passed over.
      if (!id.empty() && value && value->string()) f.metadata.emplace_back(id, *value->string());
    }
  }

  // The first picture tells what the plug-in delivers: its size, colour,
  // sound and the clip's first timecode.
  if (!reader->startAt(0, why)) return nullptr;
  if (!reader->deliver(why)) {
    why = "the clip " + clip.name() + " delivers no first picture: " + why;
    return nullptr;
  }
  // The delivery just made put frame 0 at the front of the cache.
  f.firstTimecode = reader->cache_.front().timecode;
  if (!f.firstTimecode.empty()) f.metadata.emplace_back("timecode", f.firstTimecode);
  return reader;
}

ClipReader::~ClipReader() {
  // There is no session when opening failed before one was obtained.
  if (!session_) return;
  session_->stop(nullptr);
  session_->teardown(nullptr);
  session_->cleanup(nullptr);
}

// Makes the session deliver from the given frame, which must be a valid index into the display
// times. The state for reading is reset only after the plug-in has accepted the start.
bool ClipReader::startAt(int64_t position, std::string& why) {
  // Only a session that has been started before needs stopping and resetting before it takes a new
  // in point.
  if (starts_ > 0) {
    session_->stop(nullptr);
    session_->reset(nullptr);
  }
  // Stays false if the start is refused, so the next uncached request tries a new start instead of
  // reading from a stopped session.
  running_ = false;
  // The plug-in starts at the frame shown at the in point: this frame's time.
  const MIORADTime64Specification in{displayTimes_[static_cast<size_t>(position)], facts_.timeScale};
  if (session_->setInPoint(&in, nullptr) != 0 || session_->start(nullptr) != 0) {
    why = "the session refuses to start at frame " + std::to_string(position);
    return false;
  }
  ++starts_;
  running_ = true;
  next_ = position;
  sessionFrom_ = position;
  // Sound left from the previous run belongs to another place in the clip; the count restarts at
  // the first sample of the new frame.
  pending_.clear();
  pendingAt_ = soundAt(position);
  return true;
}

// Number of the first sample belonging to a frame, counted from the clip's start and rounded down.
// With scale 30000 and 48000 samples a second, frames at 1001 and 2002 start at samples 1601 and
// 3203. Computing from the clip's start keeps rounding from adding up. The wide product cannot
// overflow, and a position past the last frame gives the maximum, so the last frame takes all the
// sound there is.
int64_t ClipReader::soundAt(int64_t position) const {
  if (position >= static_cast<int64_t>(displayTimes_.size())) return INT64_MAX;
  return static_cast<int64_t>(static_cast<__int128>(displayTimes_[static_cast<size_t>(position)]) *
                              facts_.soundRate / facts_.timeScale);
}

// Fetches one frame from the started session, converts it, puts it at the front of the cache and
// advances the position. The plug-in's record is disposed of on both the failing and the
// successful way out, after its data has been copied.
bool ClipReader::deliver(std::string& why) {
  MIORADPlugInMediaSpecifier r{};
  const int32_t status = session_->getNextMedia(&r, nullptr);
  auto fail = [&](std::string reason) {
    disposeRecord(r);
    running_ = false;
    // The clip ends before the frame that could not be had.
    facts_.frames = std::min(facts_.frames, next_);
    why = std::move(reason);
    return false;
  };
  if (status != 0) {
    return fail("the plug-in failed at frame " + std::to_string(next_) + " of " + facts_.name +
                ": getNextMedia returned " + std::to_string(status));
  }
  if (!r.mVideoData || !r.mVideoDataSize) {
    return fail("the media of " + facts_.name + " ended at frame " + std::to_string(next_) + " of " +
                std::to_string(facts_.frames));
  }
  // A width of 0 means no picture has been described yet. The first description then holds for the
  // whole clip, and later ones are not read.
  if (facts_.width == 0) {
    auto picture = parseDeliveredPicture(r.mImageDescription);
    // In packed 4:2:2 two pixels share four bytes, so an odd width cannot be laid out.
    if (!picture || picture->width % 2)
      return fail("the first picture of " + facts_.name + " has no usable description");
    facts_.width = picture->width;
    facts_.height = picture->height;
    if (picture->color) {
      facts_.primaries = picture->color->primaries;
      facts_.transfer = picture->color->transferFunction;
      facts_.matrix = picture->color->matrix;
    }
    readGeometry(*picture, facts_);
    if (r.mAudioStreamBasicDescription) {
      AudioStreamBasicDescription d;
      std::memcpy(&d, r.mAudioStreamBasicDescription, sizeof d);
      // Sound that cannot be handed on does not fail the clip; the pictures go on and the reason
      // is kept for the caller.
      if (auto refused = readSound(d, facts_)) {
        facts_.sound = SoundFormat::None;
        facts_.soundRefused = *refused + " is not handed on";
      }
    }
  }
  const size_t row = static_cast<size_t>(facts_.width) * 2;
  // The row length is derived from the data size, so padded rows work: 4423680 bytes over 1080
  // rows give 4096, of which a 1920 pixel wide picture uses 3840.
  const size_t stride = r.mVideoDataSize / static_cast<size_t>(facts_.height);
  if (stride < row) return fail("a picture of " + facts_.name + " is smaller than its description");

  ClipFrame frame;
  frame.position = next_;
  frame.sessionFrom = sessionFrom_;
  // '2vuy' is Cb Y0 Cr Y1; the editors' packed 4:2:2 is Y0 Cb Y1 Cr: the
  // same samples, each pair of bytes swapped.
  frame.picture.resize(row * static_cast<size_t>(facts_.height));
  for (int y = 0; y < facts_.height; ++y) {
    const uint8_t* in = r.mVideoData + static_cast<size_t>(y) * stride;
    uint8_t* out = frame.picture.data() + static_cast<size_t>(y) * row;
    for (size_t x = 0; x < row; x += 2) {
      out[x] = in[x + 1];
      out[x + 1] = in[x];
    }
  }
  if (facts_.sound != SoundFormat::None) {
    const size_t width = handedOnBytes(facts_.sound) * static_cast<size_t>(facts_.soundChannels);
    if (r.mAudioBufferList && r.mAudioBufferList->mData) {
      const size_t deliveredWidth =
          static_cast<size_t>(facts_.soundBits / 8) * static_cast<size_t>(facts_.soundChannels);
      // Whole sample frames only; a partial one at the end is dropped. For 24-bit stereo a frame
      // is 6 bytes as delivered and 8 as handed on, hence the two widths.
      const size_t whole = r.mAudioBufferList->mDataByteSize / deliveredWidth;
      appendSound(facts_, static_cast<const uint8_t*>(r.mAudioBufferList->mData),
                  whole * static_cast<size_t>(facts_.soundChannels), pending_);
    }
    // The session's sound runs a little ahead of or behind the pictures;
    // each frame gets the samples up to the next frame's first, wherever the
    // session started, so that a clip sounds the same played or sought.
    const int64_t until = soundAt(next_ + 1);
    const int64_t available = static_cast<int64_t>(pending_.size() / width);
    // With 2000 samples waiting at 0 and the next frame starting at 1601, this takes 1601 and
    // leaves 399. With only 1500 waiting it takes those, and the next frame makes up the
    // difference.
    const int64_t take = std::max<int64_t>(0, std::min(available, until - pendingAt_));
    const auto end = pending_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(take) * width);
    frame.sound.assign(pending_.begin(), end);
    pending_.erase(pending_.begin(), end);
    pendingAt_ += take;
    frame.soundFrames = static_cast<int>(take);
    // A copy: the same samples stay pending and become part of the next frame's own sound, so a
    // caller may use them only where playing stops.
    frame.overhang = pending_;
    frame.overhangFrames = static_cast<int>(pending_.size() / width);
  }
  if (r.mTimecodePresent) {
    frame.timecode =
        timecodeText(r.mTimecodeFrameNumber, r.mTimecodeFramesPerSecond, r.mTimecodeDropFrame != 0);
    if (next_ == 0) facts_.dropFrame = r.mTimecodeDropFrame != 0;
  }
  const bool ended = r.mEndOfMedia != 0;
  disposeRecord(r);
  ++next_;
  // The frame carrying the end mark is still kept; an uncached request after it starts the session
  // anew.
  if (ended) running_ = false;
  // A frame delivered again replaces the one kept.
  cache_.remove_if([&](const ClipFrame& kept) { return kept.position == frame.position; });
  cache_.push_front(std::move(frame));
  // The oldest entry goes, and a pointer handed out for it goes with it, so callers must copy what
  // they need before asking for more frames.
  if (cache_.size() > kCacheFrames) cache_.pop_back();
  return true;
}

// Gives the frame at a position, or null with the reason. The pointer refers into the cache and
// belongs to the reader.
const ClipFrame* ClipReader::frame(int64_t position, std::string& why, int64_t startFrom) {
  if (position < 0 || position >= facts_.frames) {
    why = "frame " + std::to_string(position) + " lies outside " + facts_.name + "'s " +
          std::to_string(facts_.frames) + " frames";
    return nullptr;
  }
  // The frame at the range's start must come from a session begun there, since its sound can
  // differ from that of a session already running. A cached copy from another session is therefore
  // passed over, and the session restarts even if this frame was next.
  const bool fromHere = position == startFrom;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->position == position && (!fromHere || it->sessionFrom == position)) {
      cache_.splice(cache_.begin(), cache_, it);
      return &cache_.front();
    }
  }
  // A short way ahead is read through, which avoids a restart; going back or jumping further than
  // kReadThrough restarts at the wanted frame.
  if (!running_ || position < next_ || position > next_ + kReadThrough || fromHere) {
    if (!startAt(position, why)) return nullptr;
  }
  // Frames passed on the way are cached as well, and the wanted one is delivered last, which puts
  // it at the front.
  while (next_ <= position) {
    if (!deliver(why)) return nullptr;
  }
  return &cache_.front();
}

}  // namespace tavlo_host
