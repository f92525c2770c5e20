// A movie made for a test, read through the libavformat source, with the
// command line's pictures of it in display order as the reference.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decode_test/AvformatSource.h"
#include "decode_test/Fixtures.h"

namespace decode_test {

struct Movie {
  TempFolder folder;
  std::unique_ptr<AvformatSource> source;
  std::vector<Bytes> reference;         // by display position
  std::vector<size_t> displayPosition;  // by sample number
  std::vector<int64_t> displayOrder;    // sample numbers
  std::string error;                    // why the fixture could not be made

  const Bytes& referenceOf(int64_t sample) const { return reference[displayPosition[sample]]; }
};

// Plain: no B-frames. BFrames: up to three in a row (a reordering depth of
// 2). NoRestriction: the same with the reordering depth removed from the
// sequence parameter set.
enum class Kind { Plain, BFrames, NoRestriction };

// The reference is converted the way a session with chroma converts.
std::unique_ptr<Movie> makeFixture(
    Kind kind, platform::decode::ChromaUpsampling chroma = platform::decode::ChromaUpsampling::Bicubic);
const char* kindName(Kind kind);

}  // namespace decode_test
