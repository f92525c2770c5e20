// What the decompression session needs to know about a video media: its
// coded samples with their timing, the sync samples and the decoder
// configuration. The movie layer implements it over its sample tables; the
// session only reads through it, on the thread that drives the session.
//
// Sample numbers run from 1 to sampleCount() in decode order, as in a movie's
// sample tables. Times are in units of timeScale().
#pragma once

#include <cstdint>
#include <vector>

namespace platform::decode {

class SampleSource {
 public:
  virtual ~SampleSource() = default;

  virtual int32_t timeScale() const = 0;
  virtual int64_t sampleCount() const = 0;

  // The coded bytes of one sample (length-prefixed NAL units); false when the
  // sample does not exist or cannot be read.
  virtual bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) = 0;

  virtual int64_t decodeTime(int64_t sample) const = 0;
  virtual int64_t displayOffset(int64_t sample) const = 0;
  virtual int64_t displayTime(int64_t sample) const { return decodeTime(sample) + displayOffset(sample); }
  virtual int64_t sampleDuration(int64_t sample) const = 0;

  virtual bool isSyncSample(int64_t sample) const = 0;
  // The nearest sync sample at or before sample, the sample itself included;
  // 0 when there is none.
  virtual int64_t syncSampleAtOrBefore(int64_t sample) const = 0;

  // The body of the first sample description's 'avcC' atom
  // (AVCDecoderConfigurationRecord) and its coded picture size.
  virtual std::vector<uint8_t> avcC() const = 0;
  virtual uint32_t codedWidth() const = 0;
  virtual uint32_t codedHeight() const = 0;
};

// How many pictures a decoder must hold back to hand them out in display
// order: the largest number of samples decoded before some sample but
// displayed after it. 0 for a stream without display offsets.
uint32_t reorderDepth(const std::vector<int64_t>& displayTimesInDecodeOrder);

}  // namespace platform::decode
