// Desktop entries in the folders the open panel shows are anyone's files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Discard.h"
#include "platform/ui/OpenPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::discard(
      platform::ui::desktopEntryIsApplication(std::string_view(reinterpret_cast<const char*>(data), size)),
      "only a crash counts");
  return 0;
}
