/*
 * Frames pass through two steps here. decodeFrame turns a display time into a sample number
 * through the table that create fills, and queues the frame; setNonScheduledDisplayTime takes the
 * frames of one time off the queue and has the look-ahead decoder and then the converter produce
 * the picture for the callback. Queueing decodes nothing, so a sample that cannot be decoded is
 * reported through the callback, not by decodeFrame. Frames still queued at destruction are
 * cancelled.
 */
#include "platform/decode/DecompressionSession.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/decode/AvcConfig.h"
#include "platform/decode/DecodeAhead.h"
#include "platform/decode/UyvyConverter.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace platform::decode {

namespace {
struct QueuedFrame {
  int64_t sample;
  // In the media's time scale, already converted, so it compares directly with the time being
  // emitted.
  int64_t displayTime;
  const uint8_t* data;
  uint32_t size;
  void* refCon;
};
}  // namespace

struct DecompressionSession::Impl {
  Impl(SampleSource& s, TrackingCallback cb, void* ref, const SessionOptions& options)
      : source(s), callback(cb), trackingRefCon(ref), converter(options.chroma, options.conversionThreads) {}

  SampleSource& source;
  TrackingCallback callback;
  void* trackingRefCon;
  uint32_t depth = 0;
  std::unordered_map<int64_t, int64_t> sampleByDisplayTime;
  std::unique_ptr<DecodeAhead> ahead;
  UyvyConverter converter;
  std::vector<QueuedFrame> queued;
  SessionStatistics stats;
  std::string lastError;

  // A scale that is zero, negative or equal to the media's leaves the value as it is. Otherwise
  // av_rescale rounds to the nearest unit: 1001 at scale 30000 becomes 20 in a media scale of 600
  // (20.02 before rounding).
  int64_t toMediaTime(int64_t value, int32_t scale) const {
    const int32_t media = source.timeScale();
    if (scale <= 0 || scale == media || media <= 0) return value;
    return av_rescale(value, media, scale);
  }

  // Success, failure and cancellation all end in this call. The duration is read from the source
  // at this moment, so the source is still needed when the destructor cancels frames.
  void finish(const QueuedFrame& frame, int32_t status, const Picture* picture) {
    const int64_t duration = source.sampleDuration(frame.sample);
    const uint32_t flags =
        kTrackingReleaseSourceData | kTrackingLastCall | (picture != nullptr ? kTrackingEmittingFrame : 0);
    callback(trackingRefCon, status, flags, picture, frame.displayTime, duration,
             kTimeDisplayTimeValid | kTimeDisplayDurationValid, nullptr, frame.refCon);
  }

  void emit(const QueuedFrame& frame) {
    Result<FramePtr> decoded = ahead->pictureFor(frame.sample, frame.data, frame.size);
    if (!decoded) {
      ++stats.samplesFailed;
      lastError = decoded.error();
      finish(frame, kDecodeCodecError, nullptr);
      return;
    }
    if (Status converted = converter.convert(**decoded); !converted) {
      ++stats.samplesFailed;
      lastError = converted.error();
      finish(frame, kDecodeCodecError, nullptr);
      return;
    }
    const Picture picture{converter.data(),   converter.dataSize(),    converter.width(),
                          converter.height(), converter.bytesPerRow(), kPixelFormat2vuy};
    ++stats.picturesEmitted;
    finish(frame, kDecodeNoError, &picture);
  }
};

Result<std::unique_ptr<DecompressionSession>> DecompressionSession::create(SampleSource& source,
                                                                           TrackingCallback callback,
                                                                           void* trackingRefCon,
                                                                           const SessionOptions& options) {
  if (callback == nullptr) return Error{"a decompression session needs a tracking callback"};
  const std::vector<uint8_t> avcC = source.avcC();
  Result<AvcConfig> config = parseAvcConfig(avcC);
  if (!config) return config.failure();

  auto impl = std::make_unique<Impl>(source, callback, trackingRefCon, options);
  const int64_t count = source.sampleCount();
  std::vector<int64_t> displayTimes;
  // A negative count would turn into an enormous size_t, so it reserves nothing; the loop below
  // then does not run either.
  displayTimes.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int64_t sample = 1; sample <= count; ++sample) {
    const int64_t time = source.displayTime(sample);
    displayTimes.push_back(time);
    impl->sampleByDisplayTime.emplace(time, sample);  // a repeated time keeps its first sample
  }
  impl->depth = platform::decode::reorderDepth(displayTimes);

  const uint32_t threads =
      options.decoderThreads == 0 ? static_cast<uint32_t>(av_cpu_count()) : options.decoderThreads;
  Result<std::unique_ptr<H264Decoder>> decoder = H264Decoder::open(
      avcC, source.codedWidth(), source.codedHeight(), impl->depth, threads, options.maxPixels);
  if (!decoder) return decoder.failure();
  // Set before the session object exists, so emit and statistics can use it without a null check.
  impl->ahead =
      std::make_unique<DecodeAhead>(source, std::move(*decoder), impl->depth, config->nalLengthSize);
  return std::unique_ptr<DecompressionSession>(new DecompressionSession(std::move(impl)));
}

DecompressionSession::DecompressionSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DecompressionSession::~DecompressionSession() {
  for (const QueuedFrame& frame : impl_->queued) impl_->finish(frame, kDecodeCancelled, nullptr);
}

int32_t DecompressionSession::decodeFrame(const uint8_t* data, uint32_t size, const FrameTime& frameTime,
                                          void* sourceFrameRefCon) {
  if (data == nullptr || size == 0) return kDecodeBadParameter;
  const int64_t displayTime = impl_->toMediaTime(frameTime.value, frameTime.scale);
  // The lookup is exact after rescaling: a time that falls between two samples is refused rather
  // than moved to the nearer one.
  const auto found = impl_->sampleByDisplayTime.find(displayTime);
  if (found == impl_->sampleByDisplayTime.end()) return kDecodeBadParameter;
  // The same sample may be queued twice. Its picture is given away at the first emission, so the
  // second makes the look-ahead decode again from a sync sample.
  impl_->queued.push_back({found->second, displayTime, data, size, sourceFrameRefCon});
  return kDecodeNoError;
}

int32_t DecompressionSession::setNonScheduledDisplayTime(int64_t displayTime, int32_t scale) {
  const int64_t time = impl_->toMediaTime(displayTime, scale);
  // Frames of other display times wait for their own call.
  std::vector<QueuedFrame> due;
  // The due frames leave the queue before a callback runs, so the destructor cannot report them a
  // second time.
  std::erase_if(impl_->queued, [&](const QueuedFrame& frame) {
    if (frame.displayTime != time) return false;
    due.push_back(frame);
    return true;
  });
  for (const QueuedFrame& frame : due) impl_->emit(frame);
  // Also returned when no frame was due or a picture failed; a failure shows in the status given
  // to the callback.
  return kDecodeNoError;
}

SessionStatistics DecompressionSession::statistics() const {
  SessionStatistics stats = impl_->stats;
  stats.samplesFed = impl_->ahead->samplesFed();
  stats.starts = impl_->ahead->starts();
  return stats;
}

const std::string& DecompressionSession::lastError() const { return impl_->lastError; }

}  // namespace platform::decode
