#include "platform/decode/DecodeAhead.h"

#include <algorithm>

#include "platform/decode/AvcConfig.h"

namespace platform::decode {

DecodeAhead::DecodeAhead(SampleSource& source, std::unique_ptr<H264Decoder> decoder, uint32_t reorderDepth,
                         uint8_t nalLengthSize)
    : source_(source),
      decoder_(std::move(decoder)),
      nalLengthSize_(nalLengthSize),
      count_(std::max<int64_t>(source.sampleCount(), 0)),
      // A picture leaves the decoder at most reorderDepth + threads - 1
      // samples after its own; beyond a margin on that it is lost.
      lookAheadLimit_(reorderDepth + decoder_->threads() + 8),
      heldLimit_(2 * (reorderDepth + decoder_->threads()) + 16),
      outGeneration_(static_cast<size_t>(count_) + 1, 0),
      failedGeneration_(static_cast<size_t>(count_) + 1, 0) {}

bool DecodeAhead::reachableAhead(int64_t sample) const {
  if (runStart_ == 0 || drained_ || sample < nextFeed_) return false;
  // Feeding on is worth it only when no later sync sample lets us skip ahead.
  const int64_t sync = source_.syncSampleAtOrBefore(sample);
  return sync <= nextFeed_;
}

void DecodeAhead::reset() {
  decoder_->reset();
  held_.clear();
  ++generation_;
  runStart_ = 0;
  drained_ = false;
}

void DecodeAhead::startRun(int64_t sample) {
  reset();
  const int64_t sync = source_.syncSampleAtOrBefore(sample);
  // Without any sync sample before it, the media's first sample is the best
  // place there is to start.
  runStart_ = nextFeed_ = sync >= 1 ? sync : 1;
  ++starts_;
}

void DecodeAhead::take(std::vector<DecodedPicture>& ready, int64_t wanted) {
  for (DecodedPicture& picture : ready) {
    // Pictures can only belong to samples of this run; anything else is the
    // decoder's confusion and is ignored.
    if (!fedInRun(picture.sample) || cameOut(picture.sample)) continue;
    outGeneration_[picture.sample] = generation_;
    held_[picture.sample] = std::move(picture.frame);
  }
  ready.clear();
  // Keep the store bounded: drop first pictures behind the wanted sample,
  // then the farthest ahead. A dropped picture is decoded again if asked for.
  while (held_.size() > heldLimit_) {
    auto first = held_.begin();
    held_.erase(first->first < wanted ? first : std::prev(held_.end()));
  }
}

void DecodeAhead::feedNext(int64_t wanted, const uint8_t* bytes, size_t size) {
  std::vector<DecodedPicture> ready;
  if (nextFeed_ > count_) {
    decoder_->drain(ready);
    drained_ = true;
    take(ready, wanted);
    return;
  }
  const int64_t sample = nextFeed_++;
  const uint8_t* data = bytes;
  size_t length = size;
  if (sample != wanted || bytes == nullptr) {
    if (!source_.sampleBytes(sample, readBuffer_)) {
      failedGeneration_[sample] = generation_;
      lastFailure_ = "sample " + std::to_string(sample) + " cannot be read";
      return;
    }
    data = readBuffer_.data();
    length = readBuffer_.size();
  }
  if (Status framing = checkSampleFraming(data, length, nalLengthSize_); !framing) {
    failedGeneration_[sample] = generation_;
    lastFailure_ = "sample " + std::to_string(sample) + ": " + framing.error();
    return;
  }
  ++samplesFed_;
  if (Status decoded = decoder_->decode(sample, data, length, ready); !decoded) {
    failedGeneration_[sample] = generation_;
    lastFailure_ = decoded.error();
  }
  take(ready, wanted);
}

Result<FramePtr> DecodeAhead::pictureFor(int64_t sample, const uint8_t* bytes, size_t size) {
  if (sample < 1 || sample > count_) {
    return Error{"sample " + std::to_string(sample) + " is not one of the media's " + std::to_string(count_)};
  }
  bool startedForThis = false;
  for (;;) {
    if (auto found = held_.find(sample); found != held_.end()) {
      FramePtr picture = std::move(found->second);
      held_.erase(found);
      return picture;
    }
    if (failed(sample)) return Error{lastFailure_};
    if (insideDecoder(sample)) {
      if (static_cast<size_t>(nextFeed_ - sample) > lookAheadLimit_) {
        return Error{"the decoder gave no picture for sample " + std::to_string(sample)};
      }
      feedNext(sample, bytes, size);
      continue;
    }
    if (reachableAhead(sample)) {
      feedNext(sample, bytes, size);
      continue;
    }
    if (startedForThis) return Error{"the decoder gave no picture for sample " + std::to_string(sample)};
    startRun(sample);
    startedForThis = true;
  }
}

}  // namespace platform::decode
