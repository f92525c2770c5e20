// Alias data comes back from the installer log, which anyone may have edited:
// parsing must refuse damage cleanly, and what it accepts must name a path.
#include <cstdint>
#include <cstdlib>

#include "platform/workspace/Alias.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = platform::parseAliasData(data, size);
  if (record && (record->path.empty() || record->path.front() != '/')) std::abort();
  return 0;
}
