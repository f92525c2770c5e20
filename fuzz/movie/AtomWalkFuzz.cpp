// The generic atom walk over every nesting level of arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Discard.h"
#include "platform/movie/Atom.h"

namespace {
void walk(platform::movie::ByteSpan data, uint64_t origin, int depth) {
  // Thirteen levels are walked, depth 0 to 12; the cap keeps deeply nested input from exhausting
  // the stack.
  if (depth > 12) return;
  auto atoms = platform::movie::childAtoms(data, origin, "the input");
  if (!atoms) return;
  // The body starts past the header, so an atom at 100 with an 8-byte header gives its children
  // origin 108.
  for (const auto& a : *atoms) walk(a.body, a.offset + a.headerSize, depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  walk(platform::movie::ByteSpan(data, size), 0, 0);
  auto source = platform::movie::memorySource(platform::Bytes(data, data + size));
  platform::discard(platform::movie::topLevelAtoms(*source), "only a crash counts");
  return 0;
}
