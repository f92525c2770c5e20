/*
 * Packs a decoded picture into UYVY rows in a buffer the converter owns and reuses. Planar 4:2:0
 * of even width is packed directly, either repeating chroma rows or running a vertical chroma
 * filter; other input, and sizes without a filter, go through a libswscale context. Context and
 * filter are kept for the last geometry, so a run of equal pictures sets them up once. This state
 * is unlocked, so calls on one converter must not overlap.
 */
#include "platform/decode/UyvyConverter.h"

#include <cstring>
#include <string>

#include "platform/decode/ChromaFilter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::decode {

namespace {

// 4:2:0 planes to '2vuy' with each chroma row given to both picture rows it
// covers: byte for byte what libswscale's unscaled path writes, at memory
// speed. Even widths only.
void planarToUyvy(const AVFrame& frame, uint8_t* out, uint32_t bytesPerRow) {
  for (int row = 0; row < frame.height; ++row) {
    // Rows 0 and 1 read chroma row 0, rows 2 and 3 read row 1; with height 5 the last row reads
    // chroma row 2 alone. The offsets are signed because an FFmpeg linesize may be negative.
    packRow(frame.data[0] + static_cast<ptrdiff_t>(row) * frame.linesize[0],
            frame.data[1] + static_cast<ptrdiff_t>(row / 2) * frame.linesize[1],
            frame.data[2] + static_cast<ptrdiff_t>(row / 2) * frame.linesize[2],
            out + static_cast<size_t>(row) * bytesPerRow, frame.width);
  }
}

}  // namespace

void UyvyConverter::BufferDeleter::operator()(uint8_t* p) const { av_free(p); }

UyvyConverter::~UyvyConverter() { sws_freeContext(scaler_); }

bool UyvyConverter::prepare(int width, int height, int format) {
  if (scaler_ != nullptr && width == scalerWidth_ && height == scalerHeight_ && format == scalerFormat_)
    return true;
  // A failed makeScaler leaves scaler_ null, so the next call tries again even for the same
  // geometry.
  sws_freeContext(scaler_);
  const bool bicubic = chroma_ == ChromaUpsampling::Bicubic;
  // Repeated chroma stays on one thread: libswscale's threads would leave
  // its unscaled path and pick other chroma rows. Bicubic output does not
  // depend on the thread count.
  const int threads = bicubic ? static_cast<int>(threads_) : 1;
  scaler_ = makeScaler(width, height, format, AV_PIX_FMT_UYVY422, bicubic ? SWS_BICUBIC : SWS_POINT, threads);
  if (scaler_ == nullptr) return false;
  scalerWidth_ = width;
  scalerHeight_ = height;
  scalerFormat_ = format;
  return true;
}

const VerticalChromaFilter* UyvyConverter::chromaFilter(int width, int height) {
  // The size is recorded before the lookup, so a null answer is remembered too and not asked for
  // again.
  if (filterWidth_ != width || filterHeight_ != height) {
    filterWidth_ = width;
    filterHeight_ = height;
    filter_ = sharedChromaFilter(width, height);
  }
  return filter_.get();
}

Status UyvyConverter::convert(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width > 16384 || frame.height > 16384) {
    return Error{"picture of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                 " cannot be converted"};
  }
  width_ = static_cast<uint32_t>(frame.width);
  height_ = static_cast<uint32_t>(frame.height);
  // Rounds up to whole groups: width 5 gives 3 groups, 12 bytes. At the 16384 limit a picture
  // takes 536870912 bytes, which still fits the int casts below.
  bytesPerRow_ = (width_ + 1) / 2 * 4;
  const size_t size = static_cast<size_t>(bytesPerRow_) * height_;
  // The buffer only grows; a smaller picture reuses it.
  if (size > capacity_) {
    buffer_.reset(static_cast<uint8_t*>(av_malloc(size)));
    capacity_ = buffer_ ? size : 0;
    if (!buffer_) return Error{"out of memory for a " + std::to_string(size) + "-byte picture"};
  }
  // An odd row ends in half a group that belongs to no pixel; clearing keeps an earlier picture's
  // bytes out of it.
  if (width_ % 2 != 0) std::memset(buffer_.get(), 0, size);
  if (frame.format == AV_PIX_FMT_YUV420P && width_ % 2 == 0) {
    if (chroma_ == ChromaUpsampling::Repeat) {
      planarToUyvy(frame, buffer_.get(), bytesPerRow_);
      return Ok{};
    }
    if (const VerticalChromaFilter* filter = chromaFilter(frame.width, frame.height)) {
      packWithChromaFilter(frame, *filter, buffer_.get(), bytesPerRow_);
      return Ok{};
    }
  }
  if (!prepare(frame.width, frame.height, frame.format)) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
    return Error{std::string("no conversion from ") + (name ? name : "an unknown pixel format") + " to 2vuy"};
  }

  // The destination frame borrows the converter's buffer (the release
  // callback does nothing), so libswscale writes straight into it.
  AVFrame* out = av_frame_alloc();
  if (out == nullptr) return Error{"out of memory for a picture"};
  // Without a buf[0], sws_scale_frame would allocate its own destination.
  out->buf[0] = av_buffer_create(
      buffer_.get(), static_cast<int>(size), [](void*, uint8_t*) {}, nullptr, 0);
  out->data[0] = buffer_.get();
  out->linesize[0] = static_cast<int>(bytesPerRow_);
  out->width = frame.width;
  out->height = frame.height;
  out->format = AV_PIX_FMT_UYVY422;
  // A failed buffer reference becomes an error code, so the frame is freed on this path too.
  const int rc = out->buf[0] != nullptr ? sws_scale_frame(scaler_, out, &frame) : AVERROR(ENOMEM);
  av_frame_free(&out);
  if (rc < 0)
    return Error{"conversion to 2vuy failed for a " + std::to_string(width_) + "x" + std::to_string(height_) +
                 " picture"};
  return Ok{};
}

}  // namespace platform::decode
