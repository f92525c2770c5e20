/*
 * Feeds samples to a decompression session and records what its callback reports. decode() passes
 * the address of a FrameRecord with each frame, and recordingCallback() gets it back as
 * sourceFrameRefCon and fills it in. The callback may run several times for one frame, and the
 * last call sets done.
 */
#include "decode_test/Harness.h"

namespace decode_test {

using namespace platform::decode;

void recordingCallback(void* /*trackingRefCon*/, int32_t status, uint32_t flags, const Picture* picture,
                       int64_t /*displayTime*/, int64_t /*displayDuration*/, uint32_t /*timeFlags*/,
                       void* /*reserved*/, void* sourceFrameRefCon) {
  auto* record = static_cast<FrameRecord*>(sourceFrameRefCon);
  record->flagsPerCall.push_back(flags);
  if ((flags & kTrackingEmittingFrame) && picture != nullptr) {
    record->pixels.assign(picture->data, picture->data + picture->dataSize);
    record->width = picture->width;
    record->height = picture->height;
    record->bytesPerRow = picture->bytesPerRow;
    // True also when the picture comes in the last call itself, because done is stored at the end
    // of the callback.
    record->pictureSeenBeforeDone = !record->done.load();
  }
  if (flags & kTrackingReleaseSourceData) {
    record->source.clear();
    record->sourceReleased = true;
    record->releaseSeenBeforeDone = !record->done.load();
  }
  if (flags & kTrackingLastCall) {
    record->status = status;
    // Stored after the other fields, with release order, so that the acquire load in decode() sees
    // them complete.
    record->done.store(true, std::memory_order_release);
  }
}

// A failed creation leaves session_ null; check ready() before calling decode() or session(),
// which dereference it.
Harness::Harness(SampleSource& source, const SessionOptions& options) : source_(source) {
  auto created = DecompressionSession::create(source, recordingCallback, this, options);
  if (created) session_ = std::move(*created);
}

void FrameRecord::clear() {
  source.clear();
  sourceReleased = false;
  pixels.clear();
  width = height = bytesPerRow = 0;
  // The same starting value as in a new record; it stays until the last call delivers the real
  // status.
  status = 1;
  flagsPerCall.clear();
  pictureSeenBeforeDone = releaseSeenBeforeDone = false;
  done.store(false);
}

bool Harness::decode(int64_t sample, FrameRecord& record) {
  record.clear();
  if (!source_.sampleBytes(sample, record.source)) return false;
  const int64_t displayTime = source_.displayTime(sample);
  FrameTime time;
  time.value = displayTime;
  time.scale = source_.timeScale();
  // The session gets a pointer into record.source, so the record must stay in place until the
  // callback releases the data.
  if (session_->decodeFrame(record.source.data(), static_cast<uint32_t>(record.source.size()), time,
                            &record) != kDecodeNoError) {
    return false;
  }
  if (session_->setNonScheduledDisplayTime(displayTime, source_.timeScale()) != kDecodeNoError) return false;
  // The session emits synchronously; a callback that never came is a failure.
  return record.done.load(std::memory_order_acquire) && !record.pixels.empty();
}

}  // namespace decode_test
