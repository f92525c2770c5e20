/*
 * Decodes single samples for the tests and records how the session reported them. picture() reads
 * a sample into the caller's FrameRecord and passes the record along as the frame's reference;
 * recordingCallback gets it back and fills in pixels, flags and status. The record must therefore
 * stay alive until its last call has arrived. Its done flag closes the exchange, and picture()
 * reads the pixels only after seeing it set.
 */
#include "tests/decode/support/Harness.h"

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
    // This and the release check below read done before the last-call branch sets it. One call
    // carrying all three flags therefore still counts as picture and release before done.
    record->pictureSeenBeforeDone = !record->done.load();
  }
  if (flags & kTrackingReleaseSourceData) {
    record->source.clear();
    record->sourceReleased = true;
    record->releaseSeenBeforeDone = !record->done.load();
  }
  if (flags & kTrackingLastCall) {
    record->status = status;
    // Stored last and with release order: the acquire load in picture() that sees true also sees
    // the fields written before it.
    record->done.store(true, std::memory_order_release);
  }
}

Harness::Harness(SampleSource& source, const SessionOptions& options) : source_(source) {
  auto created = DecompressionSession::create(source, recordingCallback, this, options);
  if (created) session_ = std::move(*created);
}

std::optional<std::vector<uint8_t>> Harness::picture(int64_t sample, FrameRecord& record) {
  // A sample the source cannot supply ends here, before the session is involved.
  if (!source_.sampleBytes(sample, record.source)) return std::nullopt;
  const int64_t displayTime = source_.displayTime(sample);
  FrameTime time;
  time.value = displayTime;
  time.scale = source_.timeScale();
  if (session_->decodeFrame(record.source.data(), static_cast<uint32_t>(record.source.size()), time, &record) !=
      kDecodeNoError) {
    return std::nullopt;
  }
  // Names the same time and scale the frame was decoded with, so the request refers to this very
  // frame.
  if (session_->setNonScheduledDisplayTime(displayTime, source_.timeScale()) != kDecodeNoError) return std::nullopt;
  // The session emits synchronously; a callback that never came is a failure.
  if (!record.done.load(std::memory_order_acquire) || record.pixels.empty()) return std::nullopt;
  return record.pixels;
}

}  // namespace decode_test
