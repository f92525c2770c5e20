// Turns a decoded picture into '2vuy' (UYVY422: Cb, Y'0, Cr, Y'1 per two
// pixels) with libswscale, the same arithmetic as the ffmpeg command line's
// conversion with the same filter, so that its output is the reference.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/decode/ChromaFilter.h"
#include "platform/foundation/Result.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace platform::decode {

// How 4:2:0 chroma becomes 4:2:2. Bicubic interpolates between chroma rows
// as the command line does by default (libswscale's bicubic filter; for plain
// 4:2:0 of even width by ChromaFilter.h's packer, which gives its bytes);
// Repeat gives each chroma row to both picture rows it covers (libswscale's
// unscaled path; on the command line "-sws_flags neighbor -filter_threads 1"),
// stair-stepped at colour edges.
enum class ChromaUpsampling { Bicubic, Repeat };

class UyvyConverter {
 public:
  // threads: libswscale threads for the bicubic conversions the packer does
  // not take (0: one per processor).
  explicit UyvyConverter(ChromaUpsampling chroma = ChromaUpsampling::Bicubic, uint32_t threads = 1)
      : chroma_(chroma), threads_(threads) {}
  ~UyvyConverter();
  UyvyConverter(const UyvyConverter&) = delete;
  UyvyConverter& operator=(const UyvyConverter&) = delete;

  // Converts frame into the converter's own buffer, valid until the next call.
  Status convert(const AVFrame& frame);

  const uint8_t* data() const { return buffer_.get(); }
  uint32_t dataSize() const { return bytesPerRow_ * height_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Whole four-byte groups: an odd width leaves one padding pixel per row.
  uint32_t bytesPerRow() const { return bytesPerRow_; }

 private:
  struct BufferDeleter {
    void operator()(uint8_t* p) const;
  };
  bool prepare(int width, int height, int format);
  // The packer's filter for this geometry, or nothing when it cannot be used.
  const VerticalChromaFilter* chromaFilter(int width, int height);

  ChromaUpsampling chroma_;
  uint32_t threads_;
  SwsContext* scaler_ = nullptr;
  int scalerWidth_ = 0, scalerHeight_ = 0, scalerFormat_ = -1;
  std::shared_ptr<const VerticalChromaFilter> filter_;
  int filterWidth_ = 0, filterHeight_ = 0;
  std::unique_ptr<uint8_t, BufferDeleter> buffer_;
  size_t capacity_ = 0;
  uint32_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
};

}  // namespace platform::decode
