// The image decompression session: H.264 samples of one video media in,
// '2vuy' pictures out through a tracking callback.
//
// A caller submits a sample with decodeFrame() and names its display time as
// the one to emit now with setNonScheduledDisplayTime(); before that call
// returns, the callback has run for the frame, on the calling thread, once,
// with the flags emitting-frame (4, with the picture), release-source-data (2)
// and last-call (1) together, or with 2 and 1 and an error status when no
// picture can be had. The picture handed over is the one of that very sample,
// whatever order the samples are asked for in (see README.md for how).
//
// One thread drives a session at a time; the callback must not call back into
// it. The picture's memory belongs to the session and is valid only during
// the callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/decode/SampleSource.h"
#include "platform/decode/UyvyConverter.h"
#include "platform/foundation/Result.h"

namespace platform::decode {

constexpr uint32_t kPixelFormat2vuy = 0x32767579;  // '2vuy'

// Statuses handed to the callback and returned by the calls.
constexpr int32_t kDecodeNoError = 0;
constexpr int32_t kDecodeCancelled = -128;
constexpr int32_t kDecodeBadParameter = -50;
constexpr int32_t kDecodeOutOfMemory = -108;
constexpr int32_t kDecodeCodecError = -8969;

// Tracking callback flags.
constexpr uint32_t kTrackingLastCall = 1;
constexpr uint32_t kTrackingReleaseSourceData = 2;
constexpr uint32_t kTrackingEmittingFrame = 4;

// Time flags of the callback.
constexpr uint32_t kTimeDisplayTimeValid = 1;
constexpr uint32_t kTimeDisplayDurationValid = 2;

// Frame-time flag: the display time is given as the one to emit now.
constexpr uint32_t kFrameTimeIsNonScheduledDisplayTime = 4;

struct Picture {
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  uint32_t pixelFormat = kPixelFormat2vuy;
};

using TrackingCallback = void (*)(void* trackingRefCon, int32_t status, uint32_t flags,
                                  const Picture* picture, int64_t displayTime, int64_t displayDuration,
                                  uint32_t timeFlags, void* reserved, void* sourceFrameRefCon);

struct FrameTime {
  int64_t value = 0;  // display time
  int32_t scale = 0;  // its time scale; 0 means the media's
  double rate = 1.0;
  uint32_t flags = kFrameTimeIsNonScheduledDisplayTime;
};

struct SessionOptions {
  // 1 decodes on the calling thread; more add that many frame threads behind
  // the session's look-ahead; 0 means one per processor.
  uint32_t decoderThreads = 1;
  // The command line's default pictures; Repeat only when asked for.
  ChromaUpsampling chroma = ChromaUpsampling::Bicubic;
  // Threads of the bicubic conversions libswscale does itself (repeated
  // chroma, and the packer, always use one); 0 means one per processor.
  uint32_t conversionThreads = 1;
  // Pictures larger than this (width x height, as the stream declares it)
  // are refused before anything is allocated for them: the default allows
  // every camera format with room to spare.
  int64_t maxPixels = int64_t(8192) * 4352;
};

struct SessionStatistics {
  int64_t samplesFed = 0;  // samples handed to the decoder
  int64_t starts = 0;      // times decoding (re)started from a sync sample
  int64_t picturesEmitted = 0;
  int64_t samplesFailed = 0;  // frames that got no picture
};

class DecompressionSession {
 public:
  // Reads the source's configuration and sample table; source must outlive
  // the session.
  static Result<std::unique_ptr<DecompressionSession>> create(SampleSource& source, TrackingCallback callback,
                                                              void* trackingRefCon,
                                                              const SessionOptions& options = {});
  // Queued frames never emitted get their last call with kDecodeCancelled.
  ~DecompressionSession();
  DecompressionSession(const DecompressionSession&) = delete;
  DecompressionSession& operator=(const DecompressionSession&) = delete;

  // Queues one sample of the media: data/size are its coded bytes (kept, not
  // copied, until the release-source-data call), frameTime its display time.
  // kDecodeBadParameter (and no callback) when no sample has that display
  // time or the bytes are missing.
  int32_t decodeFrame(const uint8_t* data, uint32_t size, const FrameTime& frameTime,
                      void* sourceFrameRefCon);

  // Emits, in the order they were queued, the frames with this display time.
  int32_t setNonScheduledDisplayTime(int64_t displayTime, int32_t scale = 0);

  SessionStatistics statistics() const;
  // Why the last frame without a picture got none (empty when none failed).
  const std::string& lastError() const;

 private:
  struct Impl;
  explicit DecompressionSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::decode
