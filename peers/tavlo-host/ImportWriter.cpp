/*
 * Builds one movie from a stream of plug-in records, creating each track when the first record
 * that describes it arrives. After create(), each record's picture, sound and timecode are handed
 * over, and finish() or abandon() ends the work. Pictures go straight to the file or through the
 * ProRes encoder, whose packets are matched with a queue of durations. The timecode track and
 * metadata wait for finish(), because the track spans the total video duration gathered on the
 * way.
 */
#include "peers/tavlo-host/ImportWriter.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/movie/ByteCursor.h"

using namespace platform::movie;
using platform::Bytes;
using platform::Error;
using platform::Ok;
using platform::Status;

namespace tavlo_host {

namespace {

// A video sample description: the 86-byte entry, then the extensions.
Bytes videoDescription(uint32_t codecType, const std::string& compressor, const DeliveredPicture& p) {
  // The size field comes first but is known only at the end, so a zero is written here and patched
  // once the extensions are in. The fixed fields must add up to 86 bytes: 16 for the general
  // header, 34 up to the frame count, 32 for the name and 4 for depth and colour table.
  ByteWriter w;
  w.u32(0);
  w.u32(codecType);
  w.zeros(6);
  w.u16(1);     // data reference index
  w.u16(0);     // version
  w.u16(0);     // revision
  w.u32(0);     // vendor
  w.u32(0);     // temporal quality
  w.u32(1024);  // spatial quality: lossless for '2vuy', as good as it gets for ProRes
  w.u16(p.width);
  w.u16(p.height);
  // Resolution in 16.16 fixed point: 72 dpi is 0x00480000, horizontally and then vertically.
  w.u32(72u << 16);
  w.u32(72u << 16);
  w.u32(0);  // data size
  w.u16(1);  // frames per sample
  // The name is a length byte followed by exactly 31 bytes. "Apple ProRes 422" has 16 characters
  // and gets 15 zeros; a longer name is cut, or the fields after it would shift.
  const size_t n = std::min<size_t>(compressor.size(), 31);
  w.u8(static_cast<uint8_t>(n));
  w.bytes(ByteSpan(reinterpret_cast<const uint8_t*>(compressor.data()), n));
  w.zeros(31 - n);
  w.u16(24);      // depth
  w.u16(0xffff);  // no colour table
  w.bytes(p.extensions);
  w.patch32(0, static_cast<uint32_t>(w.size()));
  return w.take();
}

// A sound sample description for PCM in the delivered layout: 16-bit
// integers as 'sowt'/'twos' (version 0, what every reader knows), anything
// else as version 2 'lpcm' with the stream description's flags.
Bytes soundDescription(const AudioStreamBasicDescription& d) {
  const bool bigEndian = d.mFormatFlags & kAudioFormatFlagIsBigEndian;
  // Version 0 stores the rate as 16.16 fixed point, so it must be whole and below 65536. 48000 Hz
  // fits, while 16-bit sound at 96000 Hz takes the version 2 path.
  const bool plain16 = d.mBitsPerChannel == 16 && !(d.mFormatFlags & kAudioFormatFlagIsFloat) &&
                       d.mSampleRate < 65536 && d.mSampleRate == std::floor(d.mSampleRate);
  ByteWriter w;
  w.u32(0);
  w.u32(plain16 ? (bigEndian ? fourcc("twos") : fourcc("sowt")) : fourcc("lpcm"));
  w.zeros(6);
  w.u16(1);
  if (plain16) {
    w.u16(0);  // version
    w.u16(0);
    w.u32(0);
    w.u16(static_cast<uint16_t>(d.mChannelsPerFrame));
    w.u16(16);
    w.u16(0);  // compression id
    w.u16(0);  // packet size
    w.u32(static_cast<uint32_t>(d.mSampleRate) << 16);
  } else {
    // Version 2 keeps the older fields at fixed values and puts the real rate, channels and sample
    // size after them. The 72 is the length of this whole entry in bytes, so it must change if
    // fields are added.
    w.u16(2);
    w.u16(0);
    w.u32(0);
    w.u16(3);
    w.u16(16);
    w.u16(0xfffe);
    w.u16(0);
    w.u32(65536);
    w.u32(72);
    uint64_t rate;
    // The rate is stored as the bit pattern of the double, so fractional and high rates stay
    // exact.
    std::memcpy(&rate, &d.mSampleRate, 8);
    w.u64(rate);
    w.u32(d.mChannelsPerFrame);
    w.u32(0x7f000000);
    w.u32(d.mBitsPerChannel);
    w.u32(d.mFormatFlags);
    w.u32(d.mBytesPerFrame);
    w.u32(1);
  }
  w.patch32(0, static_cast<uint32_t>(w.size()));
  return w.take();
}

SampleDescription description(Bytes raw, uint32_t format) {
  SampleDescription d;
  d.raw = std::move(raw);
  d.dataFormat = format;
  // Must agree with the index 1 that both builders write into the raw bytes.
  d.dataReferenceIndex = 1;
  return d;
}

}  // namespace

platform::Result<std::unique_ptr<ClipMovieWriter>> ClipMovieWriter::create(const std::string& path,
                                                                           ImportCodec codec,
                                                                           uint32_t videoTimeScale,
                                                                           int encoderThreads) {
  // Checked before the file is created, so a clip that can't be timed starts no movie.
  if (!videoTimeScale) return Error{"the clip's video has no time scale"};
  auto file = MovieFileWriter::create(path);
  if (!file) return file.failure();
  std::unique_ptr<ClipMovieWriter> w(new ClipMovieWriter);
  w->file_ = std::move(file.value());
  w->codec_ = codec;
  w->videoTimeScale_ = videoTimeScale;
  w->encoderThreads_ = encoderThreads;
  // The movie header shares the video's time unit, so frame durations need no conversion.
  w->file_->header().timeScale = videoTimeScale;
  return w;
}

// Runs on the first picture. The track is added last, so when the description or the encoder
// fails, video_ stays empty and no half-described track is left in the file.
Status ClipMovieWriter::setUpVideo(const void* imageDescription) {
  picture_ = parseDeliveredPicture(imageDescription);
  if (!picture_) return Error{"the plug-in delivered no usable image description"};
  Track t;
  t.media.handlerType = fourcc("vide");
  t.media.timeScale = videoTimeScale_;
  t.width = picture_->width;
  t.height = picture_->height;
  if (codec_ == ImportCodec::ProRes) {
    ProResSettings s;
    s.width = picture_->width;
    s.height = picture_->height;
    // Without colour information the encoder's settings keep their defaults.
    if (picture_->color) {
      s.primaries = picture_->color->primaries;
      s.transferFunction = picture_->color->transferFunction;
      s.matrix = picture_->color->matrix;
    }
    s.threads = encoderThreads_;
    auto encoder = ProResEncoder::create(s);
    if (!encoder) return encoder.failure();
    encoder_ = std::move(encoder.value());
    t.media.description =
        description(videoDescription(ProResEncoder::kCodecType, "Apple ProRes 422", *picture_),
                    ProResEncoder::kCodecType);
  } else {
    t.media.description = description(
        videoDescription(fourcc("2vuy"), "Component Y'CbCr 8-bit 4:2:2", *picture_), fourcc("2vuy"));
  }
  video_ = file_->addTrack(std::move(t));
  return Ok{};
}

Status ClipMovieWriter::addPicture(const MIORADPlugInMediaSpecifier& r) {
  // A record without a picture is no error, and doesn't set up the track either.
  if (!r.mVideoData) return Ok{};
  if (!video_) {
    if (Status s = setUpVideo(r.mImageDescription); !s) return s;
  }
  // 8-bit 4:2:2 takes two bytes per pixel, so a 1920-pixel row is 3840 bytes.
  const size_t height = picture_->height, rowBytes = static_cast<size_t>(picture_->width) * 2;
  if (r.mVideoDataSize < rowBytes * height)
    return Error{"a delivered picture holds " + std::to_string(r.mVideoDataSize) +
                 " bytes, fewer than its size needs"};
  // The row stride is derived from the buffer size: 4423680 bytes for 1080 rows gives 4096, which
  // is 256 bytes of padding after each 3840-byte row. The size check above ensures it is never
  // less than a packed row.
  const size_t stride = r.mVideoDataSize / height;
  const uint32_t duration = static_cast<uint32_t>(r.mVideoDuration);
  // Keeps the first duration that isn't zero; finish() uses it as the length of a timecode frame.
  if (!firstFrameDuration_) firstFrameDuration_ = duration;
  videoDuration_ += duration;
  if (encoder_) {
    std::vector<Bytes> packets;
    // Queued before encoding, because the encoder may hold a picture back and return its packet in
    // a later call or at the flush.
    pendingDurations_.push_back(duration);
    if (Status s = encoder_->encode(r.mVideoData, stride, packets); !s) return s;
    return writePackets(packets);
  }
  ByteSpan picture(r.mVideoData, rowBytes * height);
  if (stride != rowBytes) {
    // Rows padded for the plug-in's alignment are stored tightly, as '2vuy' is.
    packed_.resize(rowBytes * height);
    for (size_t y = 0; y < height; ++y)
      std::memcpy(packed_.data() + y * rowBytes, r.mVideoData + y * stride, rowBytes);
    picture = ByteSpan(packed_.data(), packed_.size());
  }
  return file_->appendChunk(*video_, picture, 1, 0, duration);
}

// Takes one duration from the front of the queue per packet, so it relies on packets coming out in
// the order the pictures went in. The vector is emptied for reuse on success.
Status ClipMovieWriter::writePackets(std::vector<Bytes>& packets) {
  for (const Bytes& p : packets) {
    if (pendingDurations_.empty()) return Error{"the ProRes encoder gave more pictures than it was given"};
    const uint32_t duration = pendingDurations_.front();
    pendingDurations_.erase(pendingDurations_.begin());
    if (Status s = file_->appendChunk(*video_, ByteSpan(p.data(), p.size()), 1, 0, duration); !s) return s;
  }
  packets.clear();
  return Ok{};
}

Status ClipMovieWriter::addSound(const MIORADPlugInMediaSpecifier& r) {
  // The format is taken once and later descriptions are ignored. It is read before the samples are
  // looked at, so a record with a format but no sound still creates the track.
  if (r.mAudioStreamBasicDescription && !sound_) {
    AudioStreamBasicDescription d;
    std::memcpy(&d, r.mAudioStreamBasicDescription, sizeof d);
    if (d.mFormatID != fourcc("lpcm") || !d.mBytesPerFrame || !d.mChannelsPerFrame || d.mSampleRate < 1)
      return Error{"the plug-in delivers sound that is not PCM"};
    Track t;
    t.media.handlerType = fourcc("soun");
    // With the sample rate as time scale, each sound frame lasts one unit, which is the duration
    // of 1 passed to appendChunk below.
    t.media.timeScale = static_cast<uint32_t>(std::lround(d.mSampleRate));
    t.media.description = description(soundDescription(d), 0);
    soundBytesPerFrame_ = d.mBytesPerFrame;
    sound_ = file_->addTrack(std::move(t));
  }
  if (!r.mAudioBufferList || !r.mAudioBufferList->mData || !r.mNumAudioSamples) return Ok{};
  if (!sound_) return Error{"the plug-in delivered sound before its format"};
  const auto* bytes = static_cast<const uint8_t*>(r.mAudioBufferList->mData);
  // The count comes from the buffer's byte size, and bytes short of a whole frame are dropped:
  // 4098 bytes at 4 per frame give 1024 frames. mNumAudioSamples is tested only for zero.
  const uint32_t frames = r.mAudioBufferList->mDataByteSize / soundBytesPerFrame_;
  if (!frames) return Ok{};
  return file_->appendChunk(*sound_, ByteSpan(bytes, static_cast<size_t>(frames) * soundBytesPerFrame_),
                            frames, soundBytesPerFrame_, 1);
}

void ClipMovieWriter::noteTimecode(const MIORADPlugInMediaSpecifier& r) {
  // The first usable timecode wins. One with a rate of 0 is passed over, so a later record can
  // still supply it.
  if (timecode_ || !r.mTimecodePresent || !r.mTimecodeFramesPerSecond) return;
  timecode_ = Timecode{r.mTimecodeFrameNumber, r.mTimecodeFramesPerSecond, r.mTimecodeDropFrame != 0};
}

// The order matters: the encoder is drained first, then the timecode track and metadata are added,
// and the file is closed last.
Status ClipMovieWriter::finish(const ClipMetadata& m) {
  if (!video_) return Error{"the plug-in delivered no picture"};
  if (encoder_) {
    std::vector<Bytes> packets;
    if (Status s = encoder_->flush(packets); !s) return s;
    if (Status s = writePackets(packets); !s) return s;
  }
  // The frame rate goes into a single byte below, so a rate of 256 or more gets no timecode track;
  // the movie is still written.
  if (timecode_ && firstFrameDuration_ && timecode_->fps < 256) {
    TimecodeDefinition def;
    def.flags = kTC24HourMax | (timecode_->drop ? kTCDropFrame : 0u);
    // For 29.97 fps video, a time scale of 30000 with a frame duration of 1001 goes with a nominal
    // 30 frames per second.
    def.timeScale = static_cast<int32_t>(videoTimeScale_);
    def.frameDuration = static_cast<int32_t>(firstFrameDuration_);
    def.numFrames = static_cast<uint8_t>(timecode_->fps);
    Track t;
    t.media.handlerType = fourcc("tmcd");
    t.media.timeScale = videoTimeScale_;
    t.media.description =
        description(makeTimecodeDescription(fourcc("tmcd"), def, m.reelName), fourcc("tmcd"));
    const size_t tc = file_->addTrack(std::move(t));
    ByteWriter sample;
    // A single sample with the starting frame number covers the whole video; readers count on from
    // it. Its duration is capped at what 32 bits can hold.
    sample.u32(timecode_->frame);
    if (Status s = file_->appendChunk(tc, ByteSpan(sample.buffer().data(), 4), 1, 4,
                                      static_cast<uint32_t>(std::min<uint64_t>(videoDuration_, 0xffffffffu)));
        !s)
      return s;
    // Links the video track to the timecode track, so that readers know which pictures the
    // timecode belongs to.
    file_->track(*video_).references.push_back({fourcc("tmcd"), {file_->track(tc).id}});
  }
  if (m.creationDate) {
    // Movie headers count seconds from 1904, the clip's date from 1970, hence the added offset.
    const auto t = static_cast<uint64_t>(std::llround(m.creationDate->secondsSince1970) + kMovieEpochToUnix);
    file_->header().creationTime = file_->header().modificationTime = t;
  }
  // Items are named by four letters whose first is only a placeholder: "xnam" is 0x786e616d and
  // becomes 0xa96e616d. Empty values add no item, so callers needn't check.
  auto text = [&](const char(&type)[5], const std::string& value) {
    if (value.empty()) return;
    uint32_t code = fourcc(type);
    code = (code & 0x00ffffffu) | 0xa9000000u;  // the '\xA9' that marks the toolkit's text items
    file_->addUserDataText(code, value);
  };
  text("xnam", m.name);
  text("xmak", m.manufacturer);
  text("xmod", m.model);
  if (m.creationDate) {
    // Rounded down, so that a fraction before 1970 also falls in its own second: -0.5 becomes -1,
    // not 0.
    std::time_t t = static_cast<std::time_t>(std::floor(m.creationDate->secondsSince1970));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%dT%H:%M:%SZ", &tm);
    text("xday", day);
  }
  text("xcmt", m.settings);
  // Joins what is known, as in "reel A001, serial 123". The comma appears only when both parts are
  // there, and with neither the item is left out.
  std::string source = m.reelName.empty() ? std::string() : "reel " + m.reelName;
  if (!m.serialNumber.empty())
    source += (source.empty() ? "" : ", ") + std::string("serial ") + m.serialNumber;
  text("xsrc", source);
  return file_->finish();
}

}  // namespace tavlo_host
