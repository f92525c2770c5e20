#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <thread>
#include <vector>

#include "decode_test/ExhaustiveColor.h"
#include "platform/decode/ColorConversion.h"
#include "platform/decode/ParallelConversion.h"

namespace {

using platform::decode::ConversionBand;
using platform::decode::conversionBands;
using platform::decode::convertPictureInParallel;

std::array<uint8_t, 4> referenceGroup(uint8_t cb, uint8_t y0, uint8_t cr, uint8_t y1) {
  std::array<uint8_t, 4> g{cb, y0, cr, y1};
  decode_test::referenceConversion(g.data());
  return g;
}

TEST(ColorConversion, KnownGroups) {
  struct Case {
    std::array<uint8_t, 4> in, out;
  };
  const Case cases[] = {
      {{128, 16, 128, 16}, {128, 16, 128, 16}},      // black stays black
      {{128, 235, 128, 235}, {128, 235, 128, 235}},  // white stays white
      {{90, 81, 240, 81}, {102, 62, 240, 62}},       // red
      {{16, 0, 16, 0}, {1, 36, 5, 36}},              // below the legal range
      {{255, 255, 255, 255}, {255, 214, 255, 214}},  // above it
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 4> g = c.in;
    convertYCbCr422CorloSpace(g.data(), 2, 1, 4);
    EXPECT_EQ(g, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3]);
  }
}

TEST(ColorConversion, ByteRule) {
  struct Case {
    double in;
    uint8_t out;
  };
  const Case cases[] = {{0.49, 0},
                        {0.5, 1},
                        {-0.4, 0},
                        {-0.5, 0},
                        {-0.51, 0},
                        {-1.7, 0},
                        {254.49, 254},
                        {254.5, 255},
                        {255.49, 255},
                        {255.5, 255},
                        {1e300, 255},
                        {-1e300, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 255}};
  for (const Case& c : cases) EXPECT_EQ(setDoubleValueToUInt8(c.in), c.out) << c.in;
}

// Every (Cb, Y', Cr) the conversion can see, with both luma positions of a
// group: the vector path, the scalar tail and the byte rule must all agree
// with the formula bit for bit.
TEST(ColorConversion, EveryInputMatchesTheFormula) {
  constexpr uint32_t kGroupsPerRow = 256 + 3;  // not a multiple of the vector width: the tail runs too
  const std::vector<uint8_t> original = decode_test::everyColourGroup();
  const uint32_t rows = static_cast<uint32_t>(original.size() / 4 / kGroupsPerRow);
  // The groups after the last whole row were not asked for and stay as they were.
  const size_t converted = size_t(rows) * kGroupsPerRow * 4;
  std::vector<uint8_t> picture = original;
  convertYCbCr422CorloSpace(picture.data(), 0, rows, kGroupsPerRow * 4);
  std::string report;
  EXPECT_EQ(decode_test::colourMismatches(original, picture, converted, report), 0u) << report;
  using platform::decode::ColorKernel;
  for (const ColorKernel kernel : {ColorKernel::Scalar, ColorKernel::Avx2, ColorKernel::Avx512,
                                   ColorKernel::Table, ColorKernel::TableSsse3, ColorKernel::ExactAvx2}) {
    if (!platform::decode::colorKernelAvailable(kernel)) continue;
    picture = original;
    platform::decode::convertYCbCr422With(kernel, picture.data(), rows, kGroupsPerRow * 4);
    report.clear();
    EXPECT_EQ(decode_test::colourMismatches(original, picture, converted, report), 0u)
        << "kernel " << int(kernel) << "\n"
        << report;
  }
}

TEST(ColorConversion, RowsAreBytesPerRowApartAndOnlyWholeGroupsChange) {
  // 3 rows of 10 bytes: two whole groups and two bytes that belong to none.
  std::vector<uint8_t> buffer(30 + 4, 0);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(16 + i);
  std::vector<uint8_t> want = buffer;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t g = 0; g < 2; ++g) {
      uint8_t* p = want.data() + row * 10 + g * 4;
      const auto out = referenceGroup(p[0], p[1], p[2], p[3]);
      std::copy(out.begin(), out.end(), p);
    }
  }
  convertYCbCr422CorloSpace(buffer.data(), 4, 3, 10);
  EXPECT_EQ(buffer, want);
  convertYCbCr422CorloSpace(nullptr, 4, 3, 10);  // nothing to convert, no crash
}

TEST(ParallelConversion, BandsSplitTheRows) {
  struct Case {
    uint32_t height, processors;
    std::vector<ConversionBand> bands;
  };
  const std::vector<ConversionBand> sevenOn1080 = {{0, 154},   {154, 154}, {308, 154}, {462, 154},
                                                   {616, 154}, {770, 154}, {924, 156}};
  const Case cases[] = {
      {1080, 7, sevenOn1080},
      {1080, 1, {{0, 1080}}},
      {1080, 0, {{0, 1080}}},
      {720,
       16,
       {{0, 45},
        {45, 45},
        {90, 45},
        {135, 45},
        {180, 45},
        {225, 45},
        {270, 45},
        {315, 45},
        {360, 45},
        {405, 45},
        {450, 45},
        {495, 45},
        {540, 45},
        {585, 45},
        {630, 45},
        {675, 45}}},
      {3, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},  // fewer rows than processors: the caller takes them all
  };
  for (const Case& c : cases) EXPECT_EQ(conversionBands(c.height, c.processors), c.bands) << c.height;
}

TEST(ParallelConversion, EqualsTheSingleThreadedConversion) {
  struct Case {
    uint32_t width, height, bytesPerRow, processors;
  };
  const Case cases[] = {{1920, 1080, 3840, 7},
                        {1920, 1080, 3840, 16},
                        {1280, 720, 2560 + 64, 3},
                        {64, 5, 128, 8},
                        {64, 5, 128, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> picture(size_t(c.bytesPerRow) * c.height);
    uint32_t state = 12345;
    for (uint8_t& b : picture) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> single = picture;
    convertYCbCr422CorloSpace(single.data(), c.width, c.height, c.bytesPerRow);
    convertPictureInParallel(picture.data(), c.width, c.height, c.bytesPerRow, c.processors);
    EXPECT_EQ(picture, single) << c.width << "x" << c.height << " on " << c.processors;
  }
}

// Pictures converted at the same time from several threads (two ingests on
// two host threads) share the workers or fall back to their own thread; each
// must come out whole and right.
TEST(ParallelConversion, SeveralPicturesAtOnce) {
  constexpr uint32_t kWidth = 320, kHeight = 180, kBytesPerRow = kWidth * 2;
  std::vector<uint8_t> original(size_t(kBytesPerRow) * kHeight);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> want = original;
  convertYCbCr422CorloSpace(want.data(), kWidth, kHeight, kBytesPerRow);
  std::vector<std::vector<uint8_t>> pictures(4);
  std::vector<int> wrong(pictures.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < pictures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        pictures[t] = original;
        convertPictureInParallel(pictures[t].data(), kWidth, kHeight, kBytesPerRow, 6);
        if (pictures[t] != want) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(pictures.size(), 0));
}

}  // namespace
