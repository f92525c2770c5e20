// Hands out the picture of any sample of a media, in whatever order samples
// are asked for, over a decoder that takes samples in decode order from a
// sync sample and may hold pictures back (reordering, frame threads).
//
// It keeps one decoding run: the samples fed since the last start from a
// sync sample, and the pictures that came out of it not yet handed back, each
// keyed by the sample it was decoded from. Asked for a sample, it
//   - hands back the held picture of that sample, or
//   - keeps feeding the following samples while the sample is still inside
//     the decoder or lies ahead with no sync sample in between, draining the
//     decoder at the end of the media, or
//   - on a real miss (the picture was already handed back, the sample lies
//     behind the run or beyond a later sync sample) starts a new run at the
//     sync sample at or before it.
// A sample whose picture does not come out within a bounded look-ahead, or
// again after a fresh run, has no picture.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/decode/H264Decoder.h"
#include "platform/decode/SampleSource.h"
#include "platform/foundation/Result.h"

namespace platform::decode {

class DecodeAhead {
 public:
  DecodeAhead(SampleSource& source, std::unique_ptr<H264Decoder> decoder, uint32_t reorderDepth,
              uint8_t nalLengthSize);

  // The picture of sample; the caller owns it. bytes/size, when given, are
  // the sample's own coded bytes and are used instead of reading the source.
  Result<FramePtr> pictureFor(int64_t sample, const uint8_t* bytes, size_t size);

  // Drops the run: held pictures and the decoder's state.
  void reset();

  int64_t samplesFed() const { return samplesFed_; }
  int64_t starts() const { return starts_; }

 private:
  bool fedInRun(int64_t sample) const { return runStart_ > 0 && sample >= runStart_ && sample < nextFeed_; }
  bool cameOut(int64_t sample) const { return outGeneration_[sample] == generation_; }
  bool failed(int64_t sample) const { return failedGeneration_[sample] == generation_; }
  bool insideDecoder(int64_t sample) const {
    return fedInRun(sample) && !cameOut(sample) && !failed(sample) && !drained_;
  }
  bool reachableAhead(int64_t sample) const;
  void startRun(int64_t sample);
  void feedNext(int64_t wanted, const uint8_t* bytes, size_t size);
  void take(std::vector<DecodedPicture>& ready, int64_t wanted);

  SampleSource& source_;
  std::unique_ptr<H264Decoder> decoder_;
  uint8_t nalLengthSize_;
  int64_t count_;
  size_t lookAheadLimit_;
  size_t heldLimit_;

  int64_t runStart_ = 0;  // 0: no run
  int64_t nextFeed_ = 1;
  bool drained_ = false;
  uint32_t generation_ = 1;
  std::vector<uint32_t> outGeneration_;     // per sample: run in which its picture came out
  std::vector<uint32_t> failedGeneration_;  // per sample: run in which it was refused
  std::map<int64_t, FramePtr> held_;
  std::vector<uint8_t> readBuffer_;
  std::string lastFailure_;

  int64_t samplesFed_ = 0;
  int64_t starts_ = 0;
};

}  // namespace platform::decode
