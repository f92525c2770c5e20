// A sample source over a movie file read with libavformat, for tests and
// benchmarks only: the product reads movies with its own movie layer. Edit
// lists are ignored so that the times are the media's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/decode/SampleSource.h"
#include "platform/foundation/Result.h"

namespace decode_test {

class AvformatSource : public platform::decode::SampleSource {
 public:
  static platform::Result<std::unique_ptr<AvformatSource>> open(const std::string& path);

  int32_t timeScale() const override { return timeScale_; }
  int64_t sampleCount() const override { return static_cast<int64_t>(samples_.size()); }
  bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) override;
  int64_t decodeTime(int64_t sample) const override { return at(sample).decodeTime; }
  int64_t displayOffset(int64_t sample) const override { return at(sample).displayOffset; }
  int64_t sampleDuration(int64_t sample) const override { return at(sample).duration; }
  bool isSyncSample(int64_t sample) const override { return at(sample).sync; }
  int64_t syncSampleAtOrBefore(int64_t sample) const override;
  std::vector<uint8_t> avcC() const override { return avcC_; }
  uint32_t codedWidth() const override { return width_; }
  uint32_t codedHeight() const override { return height_; }

  // Counts the reads, so tests can see what the session pulled itself.
  int64_t reads() const { return reads_; }
  // The sample whose display time is time, 0 when none.
  int64_t sampleAtDisplayTime(int64_t time) const;
  // Sample numbers in display order.
  std::vector<int64_t> displayOrder() const;

  struct Sample {
    std::vector<uint8_t> bytes;
    int64_t decodeTime = 0;
    int64_t displayOffset = 0;
    int64_t duration = 0;
    bool sync = false;
  };

 private:
  const Sample& at(int64_t sample) const;
  std::vector<Sample> samples_;
  std::vector<uint8_t> avcC_;
  int32_t timeScale_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int64_t reads_ = 0;
};

}  // namespace decode_test
