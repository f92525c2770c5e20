// Every output byte must equal the double-precision formula evaluated left to
// right, so the vector kernel performs the same IEEE operations in the same
// order as the scalar one (this file is compiled without floating-point
// contraction: a fused multiply-add would round differently).
#include "platform/decode/ColorConversion.h"

#include <immintrin.h>

#include <cstring>
#include <initializer_list>

namespace {

constexpr double kCbFromCr = 0.11416, kCbFromCb = 1.01752, kCbOffset = 16.8545;
constexpr double kYFromCr = 0.20743, kYFromCb = 0.11602, kYOffset = 41.4015;
constexpr double kCrFromCr = 1.02479, kCrFromCb = 0.07532, kCrOffset = 12.8139;

// The byte rule for the values a group can produce, all within (-60, 320):
// there the truncation cannot overflow, so it needs no range tests before it.
inline uint8_t boundedByte(double value) {
  const int truncated = static_cast<int>(value + 0.5);
  return static_cast<uint8_t>(truncated < 0 ? 0 : (truncated > 255 ? 255 : truncated));
}

inline void convertGroup(uint8_t* g) {
  const double cb = g[0], y0 = g[1], cr = g[2], y1 = g[3];
  g[0] = boundedByte(kCbFromCr * cr + kCbFromCb * cb - kCbOffset);
  g[1] = boundedByte(y0 - kYFromCr * cr - kYFromCb * cb + kYOffset);
  g[2] = boundedByte(kCrFromCr * cr + kCrFromCb * cb - kCrOffset);
  g[3] = boundedByte(y1 - kYFromCr * cr - kYFromCb * cb + kYOffset);
}

void convertGroupsScalar(uint8_t* p, uint32_t groups) {
  for (uint32_t i = 0; i < groups; ++i) convertGroup(p + 4 * i);
}

// Eight groups per step: each channel in a 512-bit vector of doubles. The
// values stay within (-60, 320), so truncation to 32-bit integers cannot
// overflow, and clamping the integers to [0, 255] is the byte rule.
__attribute__((target("avx512f"))) __m256i toBytes(__m512d value, int shift) {
  __m256i i = _mm512_cvttpd_epi32(_mm512_add_pd(value, _mm512_set1_pd(0.5)));
  i = _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(255));
  return _mm256_slli_epi32(i, shift);
}

__attribute__((target("avx512f"))) void convertGroupsAvx512(uint8_t* p, uint32_t groups) {
  const __m256i low = _mm256_set1_epi32(0xff);
  uint32_t i = 0;
  for (; i + 8 <= groups; i += 8) {
    uint8_t* at = p + 4 * i;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m512d cb = _mm512_cvtepi32_pd(_mm256_and_si256(v, low));
    const __m512d y0 = _mm512_cvtepi32_pd(_mm256_and_si256(_mm256_srli_epi32(v, 8), low));
    const __m512d cr = _mm512_cvtepi32_pd(_mm256_and_si256(_mm256_srli_epi32(v, 16), low));
    const __m512d y1 = _mm512_cvtepi32_pd(_mm256_srli_epi32(v, 24));

    const __m512d outCb = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kCbFromCr), cr),
                                                      _mm512_mul_pd(_mm512_set1_pd(kCbFromCb), cb)),
                                        _mm512_set1_pd(kCbOffset));
    const __m512d outCr = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kCrFromCr), cr),
                                                      _mm512_mul_pd(_mm512_set1_pd(kCrFromCb), cb)),
                                        _mm512_set1_pd(kCrOffset));
    const __m512d yCr = _mm512_mul_pd(_mm512_set1_pd(kYFromCr), cr);
    const __m512d yCb = _mm512_mul_pd(_mm512_set1_pd(kYFromCb), cb);
    const __m512d yOff = _mm512_set1_pd(kYOffset);
    const __m512d outY0 = _mm512_add_pd(_mm512_sub_pd(_mm512_sub_pd(y0, yCr), yCb), yOff);
    const __m512d outY1 = _mm512_add_pd(_mm512_sub_pd(_mm512_sub_pd(y1, yCr), yCb), yOff);

    const __m256i out = _mm256_or_si256(_mm256_or_si256(toBytes(outCb, 0), toBytes(outY0, 8)),
                                        _mm256_or_si256(toBytes(outCr, 16), toBytes(outY1, 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
  }
  convertGroupsScalar(p + 4 * i, groups - i);
}

// Four groups per step in 256-bit vectors, for processors without AVX-512.
__attribute__((target("avx2"))) __m128i toBytes(__m256d value, int shift) {
  __m128i i = _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(0.5)));
  i = _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(255));
  return _mm_sll_epi32(i, _mm_cvtsi32_si128(shift));
}

__attribute__((target("avx2"))) void convertGroupsAvx2(uint8_t* p, uint32_t groups) {
  const __m128i low = _mm_set1_epi32(0xff);
  uint32_t i = 0;
  for (; i + 4 <= groups; i += 4) {
    uint8_t* at = p + 4 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m256d cb = _mm256_cvtepi32_pd(_mm_and_si128(v, low));
    const __m256d y0 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8), low));
    const __m256d cr = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 16), low));
    const __m256d y1 = _mm256_cvtepi32_pd(_mm_srli_epi32(v, 24));

    const __m256d outCb = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kCbFromCr), cr),
                                                      _mm256_mul_pd(_mm256_set1_pd(kCbFromCb), cb)),
                                        _mm256_set1_pd(kCbOffset));
    const __m256d outCr = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kCrFromCr), cr),
                                                      _mm256_mul_pd(_mm256_set1_pd(kCrFromCb), cb)),
                                        _mm256_set1_pd(kCrOffset));
    const __m256d yCr = _mm256_mul_pd(_mm256_set1_pd(kYFromCr), cr);
    const __m256d yCb = _mm256_mul_pd(_mm256_set1_pd(kYFromCb), cb);
    const __m256d yOff = _mm256_set1_pd(kYOffset);
    const __m256d outY0 = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(y0, yCr), yCb), yOff);
    const __m256d outY1 = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(y1, yCr), yCb), yOff);

    const __m128i out = _mm_or_si128(_mm_or_si128(toBytes(outCb, 0), toBytes(outY0, 8)),
                                     _mm_or_si128(toBytes(outCr, 16), toBytes(outY1, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out);
  }
  convertGroupsScalar(p + 4 * i, groups - i);
}

// The chroma outputs and the luma offset of a group depend on (Cb, Cr) only,
// and each luma output is its input plus that offset, clamped: the exhaustive
// test proves it for every (Cb, Y', Cr) against the formula. So one table
// entry per chroma pair, made from the formula itself at luma 128, holds
// Cb', the offset when positive, Cr', and the offset's magnitude when
// negative; a group is then one lookup and two saturating adds.
struct ChromaTable {
  uint32_t entries[65536];
  ChromaTable() {
    for (uint32_t cr = 0; cr < 256; ++cr) {
      for (uint32_t cb = 0; cb < 256; ++cb) {
        uint8_t g[4] = {static_cast<uint8_t>(cb), 128, static_cast<uint8_t>(cr), 128};
        convertGroup(g);
        const int offset = g[1] - 128;
        const uint32_t raise = offset > 0 ? static_cast<uint32_t>(offset) : 0;
        const uint32_t lower = offset < 0 ? static_cast<uint32_t>(-offset) : 0;
        entries[cb | cr << 8] = g[0] | raise << 8 | uint32_t(g[2]) << 16 | lower << 24;
      }
    }
  }
};

const ChromaTable& chromaTable() {
  static const ChromaTable table;
  return table;
}

inline uint8_t clampedLuma(uint32_t y, uint32_t entry) {
  const int v = static_cast<int>(y) + static_cast<int>(entry >> 8 & 0xff) - static_cast<int>(entry >> 24);
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void convertGroupsTable(uint8_t* p, uint32_t groups) {
  const uint32_t* table = chromaTable().entries;
  for (uint32_t i = 0; i < groups; ++i) {
    uint8_t* g = p + 4 * i;
    const uint32_t e = table[g[0] | g[2] << 8];
    g[1] = clampedLuma(g[1], e);
    g[3] = clampedLuma(g[3], e);
    g[0] = static_cast<uint8_t>(e);
    g[2] = static_cast<uint8_t>(e >> 16);
  }
}

// The table index of the group at bit shift of two groups read as one
// 64-bit value: Cb is its byte 0, Cr its byte 2.
inline uint32_t tableIndex(uint64_t two, int shift) {
  return static_cast<uint32_t>((two >> shift & 0xff) | (two >> (shift + 8) & 0xff00));
}

// Four groups per step: the four lookups go into one vector, which byte
// shuffles spread into the two saturating adds and the chroma bytes.
__attribute__((target("ssse3"))) void convertGroupsTableSsse3(uint8_t* p, uint32_t groups) {
  const uint32_t* table = chromaTable().entries;
  const __m128i lumaMask = _mm_set1_epi32(static_cast<int>(0xff00ff00u));
  const __m128i chromaMask = _mm_set1_epi32(0x00ff00ff);
  const __m128i raises = _mm_setr_epi8(-1, 1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13);
  const __m128i lowers = _mm_setr_epi8(-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15);
  uint32_t i = 0;
  for (; i + 4 <= groups; i += 4) {
    uint8_t* at = p + 4 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    uint64_t low, high;
    std::memcpy(&low, at, 8);
    std::memcpy(&high, at + 8, 8);
    const __m128i e = _mm_setr_epi32(
        static_cast<int>(table[tableIndex(low, 0)]), static_cast<int>(table[tableIndex(low, 32)]),
        static_cast<int>(table[tableIndex(high, 0)]), static_cast<int>(table[tableIndex(high, 32)]));
    const __m128i luma = _mm_subs_epu8(_mm_adds_epu8(_mm_and_si128(v, lumaMask), _mm_shuffle_epi8(e, raises)),
                                       _mm_shuffle_epi8(e, lowers));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(luma, _mm_and_si128(e, chromaMask)));
  }
  convertGroupsTable(p + 4 * i, groups - i);
}

// The same bytes without a table. The constants have five decimals, so each
// output is the floor of an exact fraction over 100000 (the +0.5 of the byte
// rule included), and no (Cb, Cr) puts that fraction within 1e-5 of a whole
// number (the exhaustive test would see it): the double formula's rounding
// (about 1e-13) cannot move it across one, and neither can single
// precision's on what is left once the whole Cb or Cr is split off, made
// positive by a whole number of 100000s (a numerator below 2^24, exact as a
// float; a quotient below 84, off by at most 1e-5 x 0.7).
struct ExactPart {
  int16_t cbWeight, crWeight;  // per 100000
  int32_t offset;              // per 100000, with the +0.5 and the bias
  int32_t bias;                // whole units added to make the numerator positive
};
constexpr ExactPart kExactCb{1752, 11416, 50000 - 1685450 + 1700000, 17};
constexpr ExactPart kExactCr{7532, 2479, 50000 - 1281390 + 1300000, 13};
constexpr ExactPart kExactY{-11602, -20743, 4140150 + 50000 + 4100000, 41};

__attribute__((target("avx2"))) __m256i exactPart(__m256i pair, const ExactPart& part) {
  const __m256i weights = _mm256_set1_epi32(static_cast<int>(
      static_cast<uint16_t>(part.cbWeight) | uint32_t(static_cast<uint16_t>(part.crWeight)) << 16));
  const __m256i numerator =
      _mm256_add_epi32(_mm256_madd_epi16(pair, weights), _mm256_set1_epi32(part.offset));
  const __m256i quotient =
      _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(numerator), _mm256_set1_ps(1e-5f)));
  return _mm256_sub_epi32(quotient, _mm256_set1_epi32(part.bias));
}

__attribute__((target("avx2"))) void convertGroupsExactAvx2(uint8_t* p, uint32_t groups) {
  const __m256i chroma = _mm256_set1_epi32(0x00ff00ff), low = _mm256_set1_epi32(0xff);
  // Bytes Cb0..3 Y0 0..3 Cr0..3 Y1 0..3 of each half back into groups.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                              12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  uint32_t i = 0;
  for (; i + 8 <= groups; i += 8) {
    uint8_t* at = p + 4 * i;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i pair = _mm256_and_si256(v, chroma);  // Cb and Cr as 16-bit lanes
    const __m256i offset = exactPart(pair, kExactY);
    // 1.01752 Cb is Cb + 0.01752 Cb, and 1.02479 Cr is Cr + 0.02479 Cr.
    const __m256i cb = _mm256_add_epi32(_mm256_and_si256(v, low), exactPart(pair, kExactCb));
    const __m256i cr = _mm256_add_epi32(_mm256_srli_epi32(pair, 16), exactPart(pair, kExactCr));
    const __m256i y0 = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 8), low), offset);
    const __m256i y1 = _mm256_add_epi32(_mm256_srli_epi32(v, 24), offset);
    // The packs clamp to a byte: the byte rule's clamping.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(cb, y0), _mm256_packs_epi32(cr, y1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_shuffle_epi8(bytes, interleave));
  }
  convertGroupsTable(p + 4 * i, groups - i);
}

using GroupKernel = void (*)(uint8_t*, uint32_t);

GroupKernel kernelFor(platform::decode::ColorKernel kernel) {
  switch (kernel) {
    case platform::decode::ColorKernel::Table:
      return convertGroupsTable;
    case platform::decode::ColorKernel::TableSsse3:
      return convertGroupsTableSsse3;
    case platform::decode::ColorKernel::ExactAvx2:
      return convertGroupsExactAvx2;
    case platform::decode::ColorKernel::Avx512:
      return convertGroupsAvx512;
    case platform::decode::ColorKernel::Avx2:
      return convertGroupsAvx2;
    case platform::decode::ColorKernel::Scalar:
      break;
  }
  return convertGroupsScalar;
}

platform::decode::ColorKernel fastestKernel() {
  using platform::decode::ColorKernel;
  for (ColorKernel k : {ColorKernel::ExactAvx2, ColorKernel::TableSsse3}) {
    if (platform::decode::colorKernelAvailable(k)) return k;
  }
  return ColorKernel::Table;
}

void convertRows(GroupKernel kernel, uint8_t* buffer, uint32_t rows, uint32_t bytesPerRow) {
  if (buffer == nullptr) return;
  const uint32_t groups = bytesPerRow / 4;
  for (uint32_t row = 0; row < rows; ++row) kernel(buffer + static_cast<size_t>(row) * bytesPerRow, groups);
}

}  // namespace

namespace platform::decode {

bool colorKernelAvailable(ColorKernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case ColorKernel::Avx512:
      return __builtin_cpu_supports("avx512f");
    case ColorKernel::Avx2:
    case ColorKernel::ExactAvx2:
      return __builtin_cpu_supports("avx2");
    case ColorKernel::TableSsse3:
      return __builtin_cpu_supports("ssse3");
    case ColorKernel::Table:
    case ColorKernel::Scalar:
      break;
  }
  return true;
}

void convertYCbCr422With(ColorKernel kernel, uint8_t* buffer, uint32_t rows, uint32_t bytesPerRow) {
  convertRows(kernelFor(colorKernelAvailable(kernel) ? kernel : ColorKernel::Scalar), buffer, rows,
              bytesPerRow);
}

}  // namespace platform::decode

extern "C" uint8_t setDoubleValueToUInt8(double value) {
  const double rounded = value + 0.5;
  // Truncation toward zero is negative only from -1 down; NaN fails both tests.
  if (!(rounded > -1.0)) return 0;
  if (rounded >= 256.0) return 255;
  const int truncated = static_cast<int>(rounded);
  return static_cast<uint8_t>(truncated < 0 ? 0 : truncated);
}

extern "C" void convertYCbCr422CorloSpace(uint8_t* pYCbCrBuffer, uint32_t /*width*/, uint32_t rows,
                                          uint32_t bytesPerRow) {
  static const GroupKernel kernel = kernelFor(fastestKernel());
  convertRows(kernel, pYCbCrBuffer, rows, bytesPerRow);
}
