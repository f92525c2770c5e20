#include "platform/decode/UyvyConverter.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::decode {

void UyvyConverter::BufferDeleter::operator()(uint8_t* p) const { av_free(p); }

UyvyConverter::~UyvyConverter() { sws_freeContext(scaler_); }

Status UyvyConverter::convert(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width > 16384 || frame.height > 16384) {
    return Error{"picture of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                 " cannot be converted"};
  }
  const auto format = static_cast<AVPixelFormat>(frame.format);
  scaler_ = sws_getCachedContext(
      scaler_, frame.width, frame.height, format, frame.width, frame.height, AV_PIX_FMT_UYVY422,
      chroma_ == ChromaUpsampling::Bicubic ? SWS_BICUBIC : SWS_POINT, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) {
    const char* name = av_get_pix_fmt_name(format);
    return Error{std::string("no conversion from ") + (name ? name : "an unknown pixel format") + " to 2vuy"};
  }
  width_ = static_cast<uint32_t>(frame.width);
  height_ = static_cast<uint32_t>(frame.height);
  bytesPerRow_ = (width_ + 1) / 2 * 4;
  const size_t size = static_cast<size_t>(bytesPerRow_) * height_;
  if (size > capacity_) {
    buffer_.reset(static_cast<uint8_t*>(av_malloc(size)));
    capacity_ = buffer_ ? size : 0;
    if (!buffer_) return Error{"out of memory for a " + std::to_string(size) + "-byte picture"};
  }
  if (width_ % 2 != 0) std::memset(buffer_.get(), 0, size);
  uint8_t* planes[4] = {buffer_.get(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(bytesPerRow_), 0, 0, 0};
  const int rows = sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
  if (rows != frame.height) return Error{"conversion to 2vuy produced " + std::to_string(rows) + " rows"};
  return Ok{};
}

}  // namespace platform::decode
