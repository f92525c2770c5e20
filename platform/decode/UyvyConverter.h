// Turns a decoded picture into '2vuy' (UYVY422: Cb, Y'0, Cr, Y'1 per two
// pixels) with libswscale's bicubic filter, the same arithmetic as the ffmpeg
// command line's default conversion, so its output is the reference.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Result.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace platform::decode {

class UyvyConverter {
 public:
  UyvyConverter() = default;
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
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<uint8_t, BufferDeleter> buffer_;
  size_t capacity_ = 0;
  uint32_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
};

}  // namespace platform::decode
