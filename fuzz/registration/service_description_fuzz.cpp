// The test service's JSON description.
#include <cstddef>
#include <cstdint>
#include <string>

#include "peers/zep-service/ServiceDescription.h"
#include "platform/foundation/Discard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = zepservice::parseDescription(std::string(reinterpret_cast<const char*>(data), size));
  if (parsed.description) {
    // Bodies come from the fuzzed description, so withBase meets arbitrary text, while the base
    // stays fixed and a crash depends on the input alone.
    for (const auto& route : parsed.description->routes)
      platform::discard(zepservice::withBase(route.body, "http://127.0.0.1:1"), "only a crash counts");
  }
  return 0;
}
