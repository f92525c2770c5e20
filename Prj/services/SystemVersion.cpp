/*
 * Wraps the Gestalt call so that an error or a version of zero or below gives no value.
 */
#include "Prj/services/SystemVersion.h"

#include "platform/events/Gestalt.h"

std::optional<uint32_t> gestaltSystemVersion() {
  int32_t version = 0;
  if (platform::Gestalt(platform::gestaltSystemVersion, &version) != platform::noErr || version <= 0) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(version);
}
