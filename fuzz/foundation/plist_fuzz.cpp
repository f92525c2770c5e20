// Property lists from outside: install lists, item descriptions, Info.plist
// files, string tables. Parses XML and binary documents and writes back what
// was accepted.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = platform::parsePlist(data, size);
  if (value) {
    auto xml = platform::toXmlPlist(*value);
    if (xml) {
      auto again = platform::parsePlist(*xml);
      platform::discard(again, "only a crash counts");
    }
    platform::discard(platform::truthValue(value->get("0")), "only a crash counts");
    platform::discard(platform::numberValue(value->at(0)), "only a crash counts");
  }
  return 0;
}
