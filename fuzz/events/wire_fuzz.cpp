// Decodes arbitrary bytes as an event message. Whatever decodes must encode
// again to the very same bytes and decode to the same event.
#include <cstdint>
#include <cstdlib>

#include "platform/events/AEWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto event = platform::decodeAppleEvent(data, size);
  if (!event) return 0;
  auto again = platform::encodeAppleEvent(*event);
  if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data)) std::abort();
  auto back = platform::decodeAppleEvent(again->data(), again->size());
  if (!back || back->parameters != event->parameters || back->target != event->target) std::abort();
  return 0;
}
