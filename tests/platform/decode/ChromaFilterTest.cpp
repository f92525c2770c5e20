// The packer of bicubic chroma against libswscale's own bicubic conversion,
// on pictures made to hit every row filter, the clamping and the tails.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/decode/ChromaFilter.h"
#include "platform/decode/UyvyConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace platform::decode;

// av_frame_free wants the address of the pointer, so it clears the local copy f; the frame and its
// buffers go with it.
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The same size and seed give the same picture, so a mismatch can be repeated. Size and format
// must be set before av_frame_get_buffer, which works out the planes from them.
FramePtr noisePicture(int width, int height, uint32_t seed) {
  FramePtr f(av_frame_alloc());
  f->width = width;
  f->height = height;
  f->format = AV_PIX_FMT_YUV420P;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  std::mt19937 random(seed);
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma is halved in both directions and rounded up, so 481 luma rows have 241 chroma rows
    // and the last one serves a single luma row.
    const int rows = plane == 0 ? height : (height + 1) / 2;
    const int columns = plane == 0 ? width : (width + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      // Rows are linesize bytes apart, which can be more than the width because of padding.
      uint8_t* p = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
      // Runs of extremes between the noise: the filter overshoots there.
      for (int x = 0; x < columns; ++x)
        p[x] = static_cast<uint8_t>(random() % 3 ? random() : (random() & 1) * 255);
    }
  }
  return f;
}

std::vector<uint8_t> libswscaleBicubic(const AVFrame& in) {
  SwsContext* scaler = makeScaler(in.width, in.height, in.format, AV_PIX_FMT_UYVY422, SWS_BICUBIC, 1);
  EXPECT_NE(scaler, nullptr);
  // UYVY holds two pixels in four bytes, and an odd width still takes a whole group: 183 pixels
  // need 92 groups, or 368 bytes.
  const int bytesPerRow = (in.width + 1) / 2 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(bytesPerRow) * in.height);
  uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
  int strides[4] = {bytesPerRow, 0, 0, 0};
  sws_scale(scaler, in.data, in.linesize, 0, in.height, planes, strides);
  sws_freeContext(scaler);
  return out;
}

TEST(ChromaFilter, GivesLibswscalesBicubicBytes) {
  // Camera sizes, odd heights, widths off the vector width, the smallest
  // measurable height.
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}, {184, 136},  {642, 481},
                                       {34, 33},     {720, 576},  {1440, 1088}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto filter = checkedChromaFilter(width, height);
    ASSERT_TRUE(filter) << filter.error();
    EXPECT_EQ(filter->taps, 4);
    for (uint32_t seed : {1u, 2u}) {
      FramePtr in = noisePicture(width, height, seed);
      const auto reference = libswscaleBicubic(*in);
      std::vector<uint8_t> packed(reference.size());
      // The widths in this test are all even, so two bytes per pixel is the same row length as in
      // the reference, and the two buffers can be compared whole.
      packWithChromaFilter(*in, *filter, packed.data(), static_cast<uint32_t>(width) * 2);
      ASSERT_TRUE(packed == reference);
      // The converter takes the packer by default and gives the same bytes.
      UyvyConverter converter;
      ASSERT_TRUE(converter.convert(*in));
      EXPECT_TRUE(std::equal(reference.begin(), reference.end(), converter.data()));
    }
  }
}

// For pictures that are too low or of odd width the filter is refused, yet the converter must
// still succeed and give the bytes of libswscale. A refusal is therefore a change of path and not
// an error for the caller. Height 136 is accepted above with width 184, so at 183 it is the width
// alone that is refused.
TEST(ChromaFilter, WhatThePackerCannotTakeGoesThroughLibswscale) {
  auto tooLow = measureVerticalChromaFilter(20);
  EXPECT_FALSE(tooLow);
  EXPECT_FALSE(checkedChromaFilter(183, 136));  // odd width
  for (const auto& [width, height] : {std::pair{183, 136}, std::pair{64, 20}}) {
    FramePtr in = noisePicture(width, height, 3);
    UyvyConverter converter;
    ASSERT_TRUE(converter.convert(*in));
    const auto reference = libswscaleBicubic(*in);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), converter.data())) << width << "x" << height;
  }
}

}  // namespace
