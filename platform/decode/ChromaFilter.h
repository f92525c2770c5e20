// libswscale's bicubic 4:2:0 to '2vuy' conversion of a picture whose size
// stays the same, done faster with the very same integer arithmetic.
//
// At an unchanged size libswscale copies luma and every chroma column as
// they are and interpolates only between chroma rows: each output row r gets
// (sum of chroma[first(r) + j] * coefficient(r, j) + 2048) >> 12, clamped to a
// byte, with coefficients that sum to 4096 (its packed 4:2:2 writer computes
// exactly this, scaled by 2^7, in plain C: the slow part of its conversion).
// The coefficients and the rows they start at are read back from libswscale
// itself, through a conversion to 16-bit planar 4:2:2 of impulse pictures,
// where each coefficient shows with several bits to spare; then the packer
// here is checked against libswscale's own '2vuy' output on a test picture of
// the real size with extreme chroma, and is used only when it gives the same
// bytes. Whoever cannot use it converts with libswscale.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Result.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace platform::decode {

// A libswscale context that converts width x height pictures from srcFormat
// to dstFormat at the same size with these flags and threads; nothing when
// libswscale refuses.
SwsContext* makeScaler(int width, int height, int srcFormat, int dstFormat, int flags, int threads);

// One '2vuy' row from a row of luma and a row of each chroma (even width).
void packRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width);

// The vertical chroma filter of one picture height: per output row, the
// first chroma row it reads and `taps` coefficients (zero-padded).
struct VerticalChromaFilter {
  int height = 0;        // picture (output) rows
  int chromaHeight = 0;  // 4:2:0 chroma rows
  int taps = 0;
  std::vector<int32_t> firstRow;      // height entries, within [0, chromaHeight - taps]
  std::vector<int16_t> coefficients;  // height x taps
};

// Reads libswscale's bicubic vertical chroma filter for a 4:2:0 picture of
// this height converted to 4:2:2 at the same size.
Result<VerticalChromaFilter> measureVerticalChromaFilter(int height);

// Packs a yuv420p frame of even width into '2vuy' rows of bytesPerRow bytes,
// filtering chroma with filter (whose height must be the frame's).
void packWithChromaFilter(const AVFrame& frame, const VerticalChromaFilter& filter, uint8_t* out,
                          uint32_t bytesPerRow);

// The packer's filter for frames of this geometry when it gives libswscale's
// bicubic bytes on the test picture; an error telling why not otherwise.
Result<VerticalChromaFilter> checkedChromaFilter(int width, int height);

// checkedChromaFilter's answer, worked out once per geometry in the process
// (measuring and checking take tens of milliseconds at 1080 lines, more than
// a poster's decoding); nothing when the packer cannot take that geometry.
// Safe from any thread.
std::shared_ptr<const VerticalChromaFilter> sharedChromaFilter(int width, int height);

}  // namespace platform::decode
