// Every output byte must equal the double-precision formula evaluated left to
// right, so the vector kernel performs the same IEEE operations in the same
// order as the scalar one (this file is compiled without floating-point
// contraction: a fused multiply-add would round differently).
#include "platform/decode/ColorConversion.h"

#include <immintrin.h>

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

using GroupKernel = void (*)(uint8_t*, uint32_t);

GroupKernel kernelFor(platform::decode::ColorKernel kernel) {
  switch (kernel) {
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
  for (ColorKernel k : {ColorKernel::Avx512, ColorKernel::Avx2}) {
    if (platform::decode::colorKernelAvailable(k)) return k;
  }
  return ColorKernel::Scalar;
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
      return __builtin_cpu_supports("avx2");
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
