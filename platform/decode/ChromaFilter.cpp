/*
 * Packs 4:2:0 pictures as UYVY with the same bytes that libswscale's bicubic scaler gives.
 * measureVerticalChromaFilter reads the chroma coefficients for one height off a libswscale
 * conversion, and packWithChromaFilter applies them row by row before packRow interleaves chroma
 * and luma. checkedChromaFilter hands a filter out after comparing a packed test picture with
 * libswscale byte for byte, and sharedChromaFilter remembers the verdict by width and height. A
 * null answer from it means the picture has to be converted some other way.
 */
#include "platform/decode/ChromaFilter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::decode {

namespace {

// More taps than this is not the bicubic filter of an unchanged size.
constexpr int kMaxTaps = 8;
// Below this many chroma rows every impulse lies near an edge: no clean
// baseline to read the coefficients against.
constexpr int kMinChromaRows = 16;
constexpr int kImpulse = 64;

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// av_frame_get_buffer sizes the planes from width, height and format, so these are set first. Rows
// may be padded, so pixels are reached through row() and linesize.
FramePtr allocFrame(int width, int height, AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

uint8_t* row(const AVFrame& f, int plane, int y) {
  return f.data[plane] + static_cast<ptrdiff_t>(y) * f.linesize[plane];
}

// The size of in serves for both sides, so out must match it. The scaler is freed before rc is
// looked at, so both outcomes release it.
Status bicubic(const AVFrame& in, AVFrame& out) {
  SwsContext* scaler = makeScaler(in.width, in.height, in.format, out.format, SWS_BICUBIC, 1);
  if (scaler == nullptr) return Error{"libswscale refuses the conversion"};
  const int rc = sws_scale_frame(scaler, &out, &in);
  sws_freeContext(scaler);
  if (rc < 0) return Error{"libswscale cannot convert the test picture"};
  return Ok{};
}

// One output row of chroma: (sum of rows[j][x] * coefficients[j] + 2048) >> 12,
// clamped to a byte. taps is even (pairs of rows go through one multiply-add).
void filterTail(const uint8_t* const* rows, const int16_t* coefficients, int taps, int from, int count,
                uint8_t* out) {
  for (int x = from; x < count; ++x) {
    // Coefficients are in 4096ths and 2048 is the rounding half: with weights adding up to 4096,
    // rows all at 200 give 821248 >> 12 = 200. Negative weights can push a result outside 0 to
    // 255, hence the clamp.
    int32_t sum = 2048;
    for (int j = 0; j < taps; ++j) sum += rows[j][x] * coefficients[j];
    out[x] = static_cast<uint8_t>(std::clamp(sum >> 12, 0, 255));
  }
}

// The first coefficient sits in the low half, matching the order in which the samples are
// interleaved. Going through uint16_t stops a negative one from spreading its sign over the other
// half: -1 and 2 give 0x0002FFFF.
int32_t coefficientPair(const int16_t* coefficients, int j) {
  return static_cast<int32_t>(static_cast<uint16_t>(coefficients[j]) |
                              static_cast<uint32_t>(static_cast<uint16_t>(coefficients[j + 1])) << 16);
}

void filterRowSse2(const uint8_t* const* rows, const int16_t* coefficients, int taps, int count,
                   uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(2048);
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i sum[4] = {half, half, half, half};
    for (int j = 0; j < taps; j += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + x));
      const __m128i pair = _mm_set1_epi32(coefficientPair(coefficients, j));
      const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
      const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
      // madd multiplies the interleaved 16-bit samples and adds neighbours, giving a * c[j] + b *
      // c[j + 1] per pixel in 32 bits.
      sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), pair));
      sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), pair));
      sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), pair));
      sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), pair));
    }
    // The shift matches filterTail's, and the two saturating packs bring values into 0 to 255 just
    // as its clamp does, so a pixel comes out the same on either path.
    const __m128i low = _mm_packs_epi32(_mm_srai_epi32(sum[0], 12), _mm_srai_epi32(sum[1], 12));
    const __m128i high = _mm_packs_epi32(_mm_srai_epi32(sum[2], 12), _mm_srai_epi32(sum[3], 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
  filterTail(rows, coefficients, taps, x, count, out);
}

// The same, 32 samples a step. The unpacks and packs work within each
// 128-bit half, and undo each other's order: the bytes come out in place.
__attribute__((target("avx2"))) void filterRowAvx2(const uint8_t* const* rows, const int16_t* coefficients,
                                                   int taps, int count, uint8_t* out) {
  // The target attribute lets this one function use AVX2 instructions, so it may be called only on
  // a CPU that has them; packWithChromaFilter asks first.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi32(2048);
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    __m256i sum[4] = {half, half, half, half};
    for (int j = 0; j < taps; j += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j + 1] + x));
      const __m256i pair = _mm256_set1_epi32(coefficientPair(coefficients, j));
      const __m256i aLow = _mm256_unpacklo_epi8(a, zero), aHigh = _mm256_unpackhi_epi8(a, zero);
      const __m256i bLow = _mm256_unpacklo_epi8(b, zero), bHigh = _mm256_unpackhi_epi8(b, zero);
      sum[0] = _mm256_add_epi32(sum[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(aLow, bLow), pair));
      sum[1] = _mm256_add_epi32(sum[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(aLow, bLow), pair));
      sum[2] = _mm256_add_epi32(sum[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(aHigh, bHigh), pair));
      sum[3] = _mm256_add_epi32(sum[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(aHigh, bHigh), pair));
    }
    const __m256i low = _mm256_packs_epi32(_mm256_srai_epi32(sum[0], 12), _mm256_srai_epi32(sum[1], 12));
    const __m256i high = _mm256_packs_epi32(_mm256_srai_epi32(sum[2], 12), _mm256_srai_epi32(sum[3], 12));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
  }
  // The row pointers move on by x, as filterRowSse2 counts from 0. Of 60 samples, 32 are done
  // above, 16 in its loop and 12 by filterTail.
  const uint8_t* rest[kMaxTaps];
  for (int j = 0; j < taps; ++j) rest[j] = rows[j] + x;
  filterRowSse2(rest, coefficients, taps, count - x, out + x);
}

}  // namespace

// Source and destination share one size, so just the pixel format changes. The options have to be
// set before sws_init_context, which builds the scaler from them. The caller owns the context and
// releases it with sws_freeContext; null means that a step failed.
SwsContext* makeScaler(int width, int height, int srcFormat, int dstFormat, int flags, int threads) {
  SwsContext* scaler = sws_alloc_context();
  if (scaler == nullptr) return nullptr;
  const bool set =
      av_opt_set_int(scaler, "srcw", width, 0) >= 0 && av_opt_set_int(scaler, "srch", height, 0) >= 0 &&
      av_opt_set_int(scaler, "src_format", srcFormat, 0) >= 0 &&
      av_opt_set_int(scaler, "dstw", width, 0) >= 0 && av_opt_set_int(scaler, "dsth", height, 0) >= 0 &&
      av_opt_set_int(scaler, "dst_format", dstFormat, 0) >= 0 &&
      av_opt_set_int(scaler, "sws_flags", flags, 0) >= 0 &&
      av_opt_set_int(scaler, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(scaler, nullptr, nullptr) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

// Two pixels become four bytes, Cb Y Cr Y, sharing one chroma pair, so a row takes 2 * width
// bytes. The width must be even, as the last loop goes by whole pairs.
void packRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m128i chroma = _mm_unpacklo_epi8(cb, cr);  // Cb Cr Cb Cr ...
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(chroma, luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(chroma, luma));
  }
  for (; x + 2 <= width; x += 2) {
    uint8_t* group = out + 2 * x;
    group[0] = u[x / 2];
    group[1] = y[x];
    group[2] = v[x / 2];
    group[3] = y[x + 1];
  }
}

Result<VerticalChromaFilter> measureVerticalChromaFilter(int height) {
  const int chromaRows = (height + 1) / 2;
  if (height <= 0 || chromaRows < kMinChromaRows) return Error{"too few rows to measure the chroma filter"};
  // Column x of the chroma carries an impulse of 64 in row x over a grey of
  // 128, so one conversion shows every row's coefficient of every chroma row
  // (a larger impulse would saturate the 16 bits at the edge rows, whose
  // coefficients add up the filter taps that fall outside the picture).
  FramePtr in = allocFrame(2 * chromaRows, height, AV_PIX_FMT_YUV420P);
  // Both formats have chroma of the same width, so just the vertical filter acts, and 16-bit
  // output shows its coefficients more finely than bytes would.
  FramePtr out = allocFrame(2 * chromaRows, height, AV_PIX_FMT_YUV422P16LE);
  if (!in || !out) return Error{"out of memory for the chroma filter's test pictures"};
  for (int y = 0; y < height; ++y) std::memset(row(*in, 0, y), 128, static_cast<size_t>(in->width));
  for (int y = 0; y < chromaRows; ++y) {
    for (int plane : {1, 2}) std::memset(row(*in, plane, y), 128, static_cast<size_t>(chromaRows));
    row(*in, 1, y)[y] = 128 + kImpulse;
  }
  if (Status s = bicubic(*in, *out); !s) return s.failure();

  // Out there each value is (sum + 8) / 16 of the sum of chroma x coefficient:
  // a coefficient moves it by 64/16 per unit, so rounding cannot hide it.
  VerticalChromaFilter filter;
  filter.height = height;
  filter.chromaHeight = chromaRows;
  std::vector<std::vector<int>> rows(static_cast<size_t>(height));
  std::vector<int> first(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* values = reinterpret_cast<const uint16_t*>(row(*out, 1, y));
    // A column half the picture away lies outside the filter's reach and shows the plain grey.
    // With 540 chroma rows, row 100 reads column (50 + 270) % 540 = 320.
    const int far = (y / 2 + chromaRows / 2) % chromaRows;
    const int base = values[far];
    std::vector<int> coefficients(static_cast<size_t>(chromaRows));
    int lo = chromaRows, hi = -1, total = 0;
    for (int x = 0; x < chromaRows; ++x) {
      // A coefficient of 2048 raises the value by 64 * 2048 / 16 = 8192, and 8192 * 16 / 64 gives
      // 2048 back.
      const int c = static_cast<int>(std::lround((values[x] - base) * 16.0 / kImpulse));
      coefficients[static_cast<size_t>(x)] = c;
      total += c;
      if (c != 0) lo = std::min(lo, x), hi = std::max(hi, x);
    }
    // The grey itself comes out as 128 * sum / 16, so base / 8 must equal the sum of the
    // coefficients: 32768 / 8 = 4096.
    if (hi < 0 || total != static_cast<int>(std::lround(base / 8.0)))
      return Error{"the chroma filter of row " + std::to_string(y) + " reads inconsistently"};
    filter.taps = std::max(filter.taps, hi - lo + 1);
    first[static_cast<size_t>(y)] = lo;
    rows[static_cast<size_t>(y)] = std::move(coefficients);
  }
  filter.taps += filter.taps % 2;  // pairs of rows per multiply-add
  // The packer's row pointer arrays hold kMaxTaps entries, and the window must fit in the picture.
  if (filter.taps > kMaxTaps || filter.taps > chromaRows)
    return Error{"the chroma filter has " + std::to_string(filter.taps) + " taps"};
  for (int y = 0; y < height; ++y) {
    // Near the bottom the window moves up to stay inside the picture. With 540 chroma rows, 4 taps
    // and a first row of 538 it starts at 536 and covers 536 to 539.
    const int start = std::min(first[static_cast<size_t>(y)], chromaRows - filter.taps);
    filter.firstRow.push_back(start);
    for (int j = 0; j < filter.taps; ++j)
      filter.coefficients.push_back(
          static_cast<int16_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(start + j)]));
  }
  return filter;
}

// The filter must have been measured for this frame's height, as its entries are looked up by
// output row, and the width has to be even. bytesPerRow must be at least 2 * width.
void packWithChromaFilter(const AVFrame& frame, const VerticalChromaFilter& filter, uint8_t* out,
                          uint32_t bytesPerRow) {
  const int chromaWidth = frame.width / 2;
  std::vector<uint8_t> chroma(2 * static_cast<size_t>(chromaWidth) + 32);
  uint8_t* u = chroma.data();
  // Both filtered rows share one buffer: at a chroma width of 960, u takes bytes 0 to 959 and v
  // 976 to 1935.
  uint8_t* v = chroma.data() + chromaWidth + 16;
  static const auto filterRow = __builtin_cpu_supports("avx2") ? filterRowAvx2 : filterRowSse2;
  const uint8_t* rowsU[kMaxTaps];
  const uint8_t* rowsV[kMaxTaps];
  for (int y = 0; y < frame.height; ++y) {
    const int start = filter.firstRow[static_cast<size_t>(y)];
    const int16_t* coefficients = filter.coefficients.data() + static_cast<ptrdiff_t>(y) * filter.taps;
    for (int j = 0; j < filter.taps; ++j) {
      rowsU[j] = row(frame, 1, start + j);
      rowsV[j] = row(frame, 2, start + j);
    }
    filterRow(rowsU, coefficients, filter.taps, chromaWidth, u);
    filterRow(rowsV, coefficients, filter.taps, chromaWidth, v);
    packRow(row(frame, 0, y), u, v, out + static_cast<size_t>(y) * bytesPerRow, frame.width);
  }
}

Result<VerticalChromaFilter> checkedChromaFilter(int width, int height) {
  if (width <= 0 || width % 2 != 0) return Error{"odd widths go through libswscale"};
  Result<VerticalChromaFilter> filter = measureVerticalChromaFilter(height);
  if (!filter) return filter;

  // A test picture of the real size: noise, and chroma rows that jump from 0
  // to 255, where the filter's overshoot needs clamping.
  FramePtr in = allocFrame(width, height, AV_PIX_FMT_YUV420P);
  FramePtr reference = allocFrame(width, height, AV_PIX_FMT_UYVY422);
  if (!in || !reference) return Error{"out of memory for the chroma filter's test pictures"};
  // A fixed seed gives the same picture on every run, so the verdict can be repeated.
  std::mt19937 random(0x2f7975);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : filter->chromaHeight;
    const int columns = plane == 0 ? width : width / 2;
    for (int y = 0; y < rows; ++y) {
      uint8_t* p = row(*in, plane, y);
      for (int x = 0; x < columns; ++x) {
        // The band moves on by one per row and per eight columns. In column 0, rows 0 to 3 hold
        // noise, 0, 255 and 255.
        const int band = (x / 8 + y) % 4;
        p[x] = static_cast<uint8_t>(band == 0 ? random() : band == 1 ? 0 : band == 2 ? 255 : (y % 2) * 255);
      }
    }
  }
  if (Status s = bicubic(*in, *reference); !s) return s.failure();
  const uint32_t bytesPerRow = static_cast<uint32_t>(width) * 2;
  std::vector<uint8_t> packed(static_cast<size_t>(bytesPerRow) * height);
  // This is the function meant for real frames, so the comparison also covers the row filter
  // picked for this CPU.
  packWithChromaFilter(*in, *filter, packed.data(), bytesPerRow);
  for (int y = 0; y < height; ++y) {
    // Rows are compared one by one because the reference may have padding after its pixels, and
    // packed has none.
    if (std::memcmp(packed.data() + static_cast<size_t>(y) * bytesPerRow, row(*reference, 0, y),
                    bytesPerRow) != 0)
      return Error{"the chroma packer differs from libswscale in row " + std::to_string(y)};
  }
  return filter;
}

}  // namespace platform::decode

namespace platform::decode {

std::shared_ptr<const VerticalChromaFilter> sharedChromaFilter(int width, int height) {
  static std::mutex lock;
  static std::map<std::pair<int, int>, std::shared_ptr<const VerticalChromaFilter>> known;
  // Few geometries ever come; a process that meets many starts over.
  constexpr size_t kKept = 64;
  // The lock is held through the measurement, so threads asking for the same geometry measure it
  // once while the others wait.
  const std::lock_guard<std::mutex> held(lock);
  const auto key = std::make_pair(width, height);
  // A refusal is kept as null, so it is not measured again while it is in the map.
  if (auto found = known.find(key); found != known.end()) return found->second;
  // Clearing drops the map's references; a filter still in use lives on through its caller's
  // shared_ptr.
  if (known.size() >= kKept) known.clear();
  Result<VerticalChromaFilter> checked = checkedChromaFilter(width, height);
  auto filter = checked ? std::make_shared<const VerticalChromaFilter>(std::move(*checked)) : nullptr;
  known.emplace(key, filter);
  return filter;
}

}  // namespace platform::decode
