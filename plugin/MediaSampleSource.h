// A video media of the movie reader as the decompression session's sample
// source: its sample table, its first description's 'avcC' and size, and the
// sample bytes behind them. The media must outlive the source and stay
// unedited while the session reads it.
#pragma once

#include "platform/decode/SampleSource.h"
#include "platform/movie/Movie.h"

class MediaSampleSource : public platform::decode::SampleSource {
 public:
  explicit MediaSampleSource(const platform::movie::Media& media) : media_(media) {}

  int32_t timeScale() const override { return static_cast<int32_t>(media_.timeScale); }
  int64_t sampleCount() const override { return media_.sampleCount(); }
  bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) override;
  int64_t decodeTime(int64_t sample) const override;
  int64_t displayOffset(int64_t sample) const override;
  int64_t sampleDuration(int64_t sample) const override;
  bool isSyncSample(int64_t sample) const override;
  int64_t syncSampleAtOrBefore(int64_t sample) const override;
  std::vector<uint8_t> avcC() const override;
  uint32_t codedWidth() const override;
  uint32_t codedHeight() const override;

 private:
  static uint32_t number(int64_t sample) {
    return sample < 1 || sample > UINT32_MAX ? 0 : static_cast<uint32_t>(sample);
  }
  const platform::movie::VideoDescription* video() const {
    return media_.description && media_.description->video ? &*media_.description->video : nullptr;
  }
  const platform::movie::Media& media_;
};
