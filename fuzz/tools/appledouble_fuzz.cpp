// AppleDouble files come out of archives from anywhere: the parser must
// refuse any damage cleanly, and what it accepts must write back.
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Discard.h"
#include "platform/workspace/AppleDouble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = platform::parseAppleDouble(data, size);
  platform::discard(platform::appleDoubleResourceForkLength(data, size < 64 ? size : 64, size),
                    "only a crash counts");
  if (!parsed) return 0;
  auto written = platform::makeAppleDouble(*parsed);
  if (!written) return 0;
  auto again = platform::parseAppleDouble(*written);
  if (!again || again->attributes.size() != parsed->attributes.size() ||
      again->resourceFork != parsed->resourceFork)
    std::abort();
  return 0;
}
