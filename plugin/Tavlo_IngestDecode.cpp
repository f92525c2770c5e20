// The ingest session's decoding: one coded sample in, its '2vuy' picture out,
// synchronously; frames fed in decode order while the host asks in display
// order (frames decoded ahead of their turn wait in _decodedFrameArray); the
// retagging of the delivered description, and the matrix correction of
// high-definition pictures tagged with the standard-definition matrix.
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/decode/ParallelConversion.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Atom.h"
#include "platform/movie/ByteCursor.h"
#include "plugin/Tavlo_IngestObject.h"

using namespace platform::movie;
namespace decode = platform::decode;

namespace {

constexpr size_t kImageDescriptionSize = 86;  // the fixed part; extensions follow

// Reads two bytes, high byte first: 0x04 0x38 is 1080. The caller must have checked that the
// description holds its fixed part, as readColorTags does for retagImageDescription.
uint16_t encodedHeight(const platform::Bytes& description) {
  return static_cast<uint16_t>(description[34] << 8 | description[35]);
}

void putU16(platform::Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// High byte first, as atom sizes and types are stored: 18 becomes 00 00 00 12.
void putU32(platform::Bytes& out, uint32_t v) {
  putU16(out, static_cast<uint16_t>(v >> 16));
  putU16(out, static_cast<uint16_t>(v));
}

}  // namespace

// The session calls this with the record that CreateDecodeFrame passed to decodeFrame. One call
// may carry several flags, so each is tested on its own. The picture is copied into a block of the
// record's own, which can then be handed on after the callback ends.
extern "C" void myICMDecompressionTrackingCallback(void*, int32_t result, uint32_t decompressionTrackingFlags,
                                                   const decode::Picture* pixelBuffer, int64_t, int64_t,
                                                   uint32_t, void*, void* sourceFrameRefCon) {
  auto* record = static_cast<TavloDecodeRecord*>(sourceFrameRefCon);
  if (!record) return;
  if ((decompressionTrackingFlags & decode::kTrackingEmittingFrame) && pixelBuffer) {
    record->pixels.reset(static_cast<uint8_t*>(std::malloc(pixelBuffer->dataSize)));
    if (record->pixels && pixelBuffer->data) {
      std::memcpy(record->pixels.get(), pixelBuffer->data, pixelBuffer->dataSize);
      record->pixelSize = pixelBuffer->dataSize;
      record->width = pixelBuffer->width;
      record->height = pixelBuffer->height;
      record->bytesPerRow = pixelBuffer->bytesPerRow;
    }
  }
  // The coded bytes must stay in place until the decoder says it has finished with them.
  if (decompressionTrackingFlags & decode::kTrackingReleaseSourceData) record->source.reset();
  if (decompressionTrackingFlags & decode::kTrackingLastCall) {
    record->status = result;
    // Publishes the pixel fields to the thread waiting for the mark.
    record->done.store(1, std::memory_order_release);
  }
}

// On failure _session stays null, and getNextMedia then answers with a parameter error.
void Tavlo_IngestObject::createSession(const Media& media) {
  if (!media.description || !media.description->video) return;
  auto source = std::make_unique<MediaSampleSource>(media);
  decode::SessionOptions options;
  // Frame threads sit behind the session's look-ahead, so every processor
  // may decode and each call still yields its own sample's picture.
  options.decoderThreads = _numOfProcessor;
  auto session =
      decode::DecompressionSession::create(*source, myICMDecompressionTrackingCallback, this, options);
  if (!session) {
    platform::logFormat(platform::LogLevel::Debug, "ICMDecompressionSessionCreate Error : %@",
                        session.error());
    return;
  }
  // The session was created on a reference to this source, so the source is kept as long as the
  // session. Moving the pointer does not move the object.
  _sampleSource = std::move(source);
  _session = std::move(session.value());
}

// Decodes the one sample at decodeTime, in media units, and waits for its picture. The result is
// null when there is no session, no sample, no readable data or no emitted picture. Samples must
// be fed in decode order, since later ones may build on earlier ones.
MallocBlock Tavlo_IngestObject::CreateDecodeFrame(const Media& media, int64_t decodeTime, uint32_t* size,
                                                  int64_t* duration) {
  if (!_session) return nullptr;
  const int32_t ts = static_cast<int32_t>(media.timeScale);
  auto sample = media.samples.sampleAtDecodeTime(decodeTime);
  if (!sample) return nullptr;
  const uint32_t byteCount = media.samples.sampleSize(*sample);
  if (byteCount == 0) return nullptr;

  TavloDecodeRecord record;
  record.source.reset(static_cast<uint8_t*>(std::calloc(byteCount, 1)));
  if (!record.source) return nullptr;
  auto bytes = media.sampleBytes(*sample);
  if (!bytes || bytes->size() != byteCount) return nullptr;
  std::memcpy(record.source.get(), bytes->data(), byteCount);
  record.sourceSize = byteCount;
  if (duration) *duration = media.samples.decodeDuration(*sample).value_or(0);
  // Decode time plus offset: a sample decoded at 2002 with an offset of 1001 is shown at 3003. The
  // same value is used below to make the session emit this picture.
  record.displayTime = media.samples.decodeTime(*sample).value_or(0) + media.samples.displayOffset(*sample);

  decode::FrameTime frameTime;
  frameTime.value = record.displayTime;
  frameTime.scale = ts;
  frameTime.rate = 1.0;
  frameTime.flags = decode::kFrameTimeIsNonScheduledDisplayTime;
  if (_session->decodeFrame(record.source.get(), byteCount, frameTime, &record) != decode::kDecodeNoError) {
    return nullptr;
  }
  // Emitting now runs the callback for the frame before the call returns.
  _session->setNonScheduledDisplayTime(record.displayTime, ts);
  while (!record.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::seconds(1));

  if (size) *size = record.pixelSize;
  MallocBlock pixels = std::move(record.pixels);
  // _srcNCLC holds the movie's own tags, not the delivered ones. A 1080-line picture tagged 1/1/6
  // is converted to match the 1/1/1 that retagImageDescription writes; one already tagged 1/1/1 is
  // left alone.
  if (pixels && record.height >= 720 && _srcNCLC.primaries == 1 && _srcNCLC.transferFunction == 1 &&
      _srcNCLC.matrix == 6) {
    convertColorInParallel(pixels.get(), record.width, record.height, record.bytesPerRow);
  }
  return pixels;
}

void Tavlo_IngestObject::convertColorInParallel(uint8_t* pixels, uint32_t width, uint32_t height,
                                                uint32_t bytesPerRow) const {
  decode::convertPictureInParallel(pixels, width, height, bytesPerRow, _numOfProcessor);
}

// Used for movies without display offsets. It decodes from the sync sample up to, but not
// including, the in point, so that frameAtDisplayTime can decode the in-point frame next. With the
// sync at 0, the in point at 3003 and 1001 per frame, it feeds 0, 1001 and 2002.
int32_t Tavlo_IngestObject::primeDecoder(const Media& media) {
  auto sample = media.samples.sampleAtDisplayTime(_inPointFrameDisplayTime);
  if (!sample || *sample == 0) return kTavloInvalidMedia;
  const int64_t d0 = media.samples.decodeTime(*sample).value_or(-1);
  auto sync = media.samples.syncSampleAtOrBefore(*sample);
  const int64_t s0 = sync ? media.samples.decodeTime(*sync).value_or(-1) : -1;
  if (d0 < 0 || s0 < 0) return kTavloInvalidMedia;
  // Without a frame length there is nothing to step by, so only an in point that is itself a sync
  // sample will do.
  if (_durationPerFrame <= 0) return s0 == d0 ? 0 : kTavloInvalidMedia;
  for (int64_t t = s0; t < d0; t += _durationPerFrame) {
    uint32_t size = 0;
    int64_t duration = 0;
    CreateDecodeFrame(media, t, &size, &duration);  // decoded for the decoder's state only
  }
  return 0;
}

// A nonzero result means there is no frame at T. A result of 0 with empty pixels means the frame
// exists but could not be produced, which deliverVideo reports as a codec error.
int32_t Tavlo_IngestObject::frameAtDisplayTime(const Media& media, int64_t T, Frame& frame) {
  // Past the last picture there is no frame (the table would answer its last sample).
  if (T >= media.samples.displayEndTime()) return kTavloInvalidTime;
  auto sample = media.samples.sampleAtDisplayTime(T);
  if (!sample) return kTavloInvalidTime;
  auto D = media.samples.decodeTime(*sample);
  if (!D) return kTavloInvalidTime;
  auto sync = media.samples.syncSampleAtOrBefore(*sample);
  const int64_t S = sync ? media.samples.decodeTime(*sync).value_or(0) : 0;

  // A picture decoded ahead of its turn is copied out and removed. Erasing invalidates the
  // iterator, so the function returns at once.
  for (auto it = _decodedFrameArray.begin(); it != _decodedFrameArray.end(); ++it) {
    if (it->dispOrder() != T) continue;
    const auto& data = it->decodedData();
    frame.pixels.reset(static_cast<uint8_t*>(std::malloc(data.size())));
    if (!frame.pixels) return 0;
    std::memcpy(frame.pixels.get(), data.data(), data.size());
    frame.size = static_cast<uint32_t>(data.size());
    frame.duration = it->sampleDuration();
    _decodedFrameArray.erase(it);
    return 0;
  }

  if (_bMediaContainsDisplayOffsets && _durationPerFrame > 0) {
    const int64_t start = S <= _lastDecodedTime ? _lastDecodedTime + _durationPerFrame : S;
    for (int64_t t = start; t < *D; t += _durationPerFrame) {
      uint32_t size = 0;
      int64_t duration = 0;
      MallocBlock pixels = CreateDecodeFrame(media, t, &size, &duration);
      // A frame that fails ahead of its turn does not fail the one being asked for.
      if (!pixels) continue;
      auto at = media.samples.sampleAtDecodeTime(t);
      const int64_t display = at ? media.samples.displayTime(*at).value_or(0) : 0;
      // A picture shown before T is never asked for again.
      if (display < T) continue;
      // The stored duration is the average frame length, not the sample's own.
      _decodedFrameArray.emplace_back(std::vector<uint8_t>(pixels.get(), pixels.get() + size), t, display,
                                      _durationPerFrame);
    }
  }

  // The wanted sample is fed last, once the samples it may depend on have gone through the
  // decoder.
  frame.pixels = CreateDecodeFrame(media, *D, &frame.size, &frame.duration);
  if (!frame.pixels) {
    platform::logFormat(platform::LogLevel::Debug, "decodeData is NULL, decTime=%lld",
                        static_cast<long long>(*D));
  }
  _lastDecodedTime = *D;
  return 0;
}

// Tells apart a description without colour tags (kTavloNoSuchExtension) and one that cannot be
// read (-50). The tags are written only on success.
int32_t Tavlo_IngestObject::readColorTags(const platform::Bytes& description, NCLCColorInfo* tags) {
  if (description.size() < kImageDescriptionSize) return -50;
  ByteSpan all(description);
  auto atoms = childAtoms(all.subspan(kImageDescriptionSize), kImageDescriptionSize, "the image description");
  if (!atoms) return -50;
  const Atom* colr = findAtom(atoms.value(), fourcc("colr"));
  if (!colr) return kTavloNoSuchExtension;
  ByteCursor c(colr->body);
  NCLCColorInfo read;
  read.colorParamType = c.u32();
  read.primaries = c.u16();
  read.transferFunction = c.u16();
  read.matrix = c.u16();
  // One check after all four reads is enough to catch a body that is too short.
  if (!c.ok()) return -50;
  if (tags) *tags = read;
  return 0;
}

// Builds the new description aside and swaps it in at the end, so an error leaves the old one
// untouched. A description without colour tags gives default source tags and still receives new
// ones.
int32_t Tavlo_IngestObject::retagImageDescription(platform::Bytes& description, NCLCColorInfo* source) {
  NCLCColorInfo tags;
  const int32_t status = readColorTags(description, &tags);
  if (status != 0 && status != kTavloNoSuchExtension) return status;
  ByteSpan all(description);
  auto atoms = childAtoms(all.subspan(kImageDescriptionSize), kImageDescriptionSize, "the image description");
  if (!atoms) return -50;
  if (source) *source = status == 0 ? tags : NCLCColorInfo{};

  // The description again, its colour extension replaced by the new tags.
  // The new tags go first: an extension that runs to the end (size 0) must
  // stay the last one.
  platform::Bytes retagged(description.begin(), description.begin() + kImageDescriptionSize);
  // 1080 lines give 1 and 576 lines give 6. The limit must agree with the 720 in
  // CreateDecodeFrame, or pixels and tags would differ.
  const uint16_t primariesAndMatrix = encodedHeight(description) > 719 ? 1 : 6;
  // The size counts the whole extension: 4 for itself, 4 for the type, 4 for the parameter type
  // and three values of 2.
  putU32(retagged, 18);
  putU32(retagged, fourcc("colr"));
  putU32(retagged, fourcc("nclc"));
  putU16(retagged, primariesAndMatrix);
  putU16(retagged, 1);
  putU16(retagged, primariesAndMatrix);
  for (const Atom& a : atoms.value()) {
    if (a.type == fourcc("colr")) continue;
    // Offsets count from the start of the description, because childAtoms was given the fixed
    // part's size as its base. Header and body are copied together.
    retagged.insert(retagged.end(), description.begin() + static_cast<ptrdiff_t>(a.offset),
                    description.begin() + static_cast<ptrdiff_t>(a.offset + a.size));
  }
  const uint32_t total = static_cast<uint32_t>(retagged.size());
  // The description begins with its own length, which has changed: with no other extension it is
  // 86 + 18 = 104.
  for (int i = 0; i < 4; ++i) retagged[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
  description = std::move(retagged);
  return 0;
}

// _videoSampleDesc must be set, and this must run before the first decode, because _srcNCLC
// decides whether CreateDecodeFrame corrects the colours.
void Tavlo_IngestObject::setNCLCInfo() {
  NCLCColorInfo source;
  // A description whose tags cannot be read is delivered as it is.
  if (retagImageDescription(*_videoSampleDesc, &source) == 0) _srcNCLC = source;
}
