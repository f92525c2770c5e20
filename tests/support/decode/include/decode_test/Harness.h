// Drives a decompression session the way the plug-in does for one sample:
// read the sample, submit it with its display time, name that time as the one
// to emit now, wait for the last call, keep the copied picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/decode/DecompressionSession.h"
#include "platform/decode/SampleSource.h"

namespace decode_test {

// One decode's record, filled by the tracking callback.
struct FrameRecord {
  std::vector<uint8_t> source;
  bool sourceReleased = false;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, bytesPerRow = 0;
  int32_t status = 1;
  std::vector<uint32_t> flagsPerCall;
  bool pictureSeenBeforeDone = false;
  bool releaseSeenBeforeDone = false;
  std::atomic<bool> done{false};

  // Ready for the next frame, keeping the buffers' capacity.
  void clear();
};

void recordingCallback(void* trackingRefCon, int32_t status, uint32_t flags,
                       const platform::decode::Picture* picture, int64_t displayTime, int64_t displayDuration,
                       uint32_t timeFlags, void* reserved, void* sourceFrameRefCon);

class Harness {
 public:
  Harness(platform::decode::SampleSource& source, const platform::decode::SessionOptions& options = {});
  bool ready() const { return session_ != nullptr; }
  platform::decode::DecompressionSession& session() { return *session_; }

  // Decodes sample into record (cleared first): true when a picture came.
  bool decode(int64_t sample, FrameRecord& record);
  // The picture of sample, or nothing; record receives what the callback saw.
  std::optional<std::vector<uint8_t>> picture(int64_t sample, FrameRecord& record) {
    if (!decode(sample, record)) return std::nullopt;
    return record.pixels;
  }
  std::optional<std::vector<uint8_t>> picture(int64_t sample) {
    FrameRecord record;
    return picture(sample, record);
  }

 private:
  platform::decode::SampleSource& source_;
  std::unique_ptr<platform::decode::DecompressionSession> session_;
};

}  // namespace decode_test
