// Colour-matrix correction of '2vuy' pictures (bytes Cb, Y'0, Cr, Y'1 per two
// pixels): re-expresses Y'CbCr coded with the BT.601 matrix in the BT.709
// matrix, in place. Pure arithmetic on the caller's buffer; safe to run on
// several threads at once over disjoint rows.
#pragma once

#include <cstdint>

extern "C" {

// Rounds half up and clamps to a byte: add 0.5, truncate toward zero, then 0
// when negative and 255 when 256 or more. NaN gives 0.
uint8_t setDoubleValueToUInt8(double value);

// Converts rows × bytesPerRow bytes starting at pYCbCrBuffer, each row from its
// start, padding included. width is not read (the row length is bytesPerRow).
// Only whole four-byte groups are touched: a bytesPerRow that is not a
// multiple of 4 leaves its last 1 to 3 bytes of each row as they were.
void convertYCbCr422CorloSpace(uint8_t* pYCbCrBuffer, uint32_t width, uint32_t rows, uint32_t bytesPerRow);
}

namespace platform::decode {

// The implementations behind convertYCbCr422CorloSpace, which uses the
// fastest one the processor has; all give the same bytes. For tests and
// benchmarks.
// Scalar, Avx2 and Avx512 evaluate the formula; the Table kernels look each
// chroma pair up in a table made from it; ExactAvx2 (used where the processor
// has AVX2, else TableSsse3) computes the same bytes from the formula's exact
// fractions.
enum class ColorKernel { Scalar, Avx2, Avx512, Table, TableSsse3, ExactAvx2 };
bool colorKernelAvailable(ColorKernel kernel);
// Converts with kernel, or with the scalar one when the processor lacks it.
void convertYCbCr422With(ColorKernel kernel, uint8_t* buffer, uint32_t rows, uint32_t bytesPerRow);

}  // namespace platform::decode
