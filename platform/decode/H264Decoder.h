// libavcodec's H.264 decoder behind a small interface: samples go in tagged
// with their sample number, finished pictures come out with the number of the
// sample they were decoded from. It may hold pictures back (reordering, frame
// threads); drain() pushes out everything it still holds. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Result.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace platform::decode {

struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct DecodedPicture {
  int64_t sample = 0;
  FramePtr frame;
};

class H264Decoder {
 public:
  // avcC: the configuration record; reorderDepth: pictures to hold back for
  // display order (matters when the stream does not say); threads: 1 decodes
  // on the calling thread, more use that many frame threads; maxPixels:
  // larger pictures are refused.
  static Result<std::unique_ptr<H264Decoder>> open(const std::vector<uint8_t>& avcC, uint32_t width,
                                                   uint32_t height, uint32_t reorderDepth, uint32_t threads,
                                                   int64_t maxPixels);
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Decodes one sample and appends the pictures that became ready. A sample
  // the decoder rejects is an error; the decoder stays usable.
  Status decode(int64_t sample, const uint8_t* data, size_t size, std::vector<DecodedPicture>& ready);
  // End of stream: appends every picture still held. Afterwards only
  // reset() makes the decoder accept samples again.
  void drain(std::vector<DecodedPicture>& ready);
  // Forgets every picture held and every reference: the next sample must be a
  // sync sample.
  void reset();

  uint32_t threads() const { return threads_; }

 private:
  H264Decoder() = default;
  void collect(std::vector<DecodedPicture>& ready);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  uint32_t threads_ = 1;
};

}  // namespace platform::decode
