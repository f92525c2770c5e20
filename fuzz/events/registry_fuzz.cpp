// Registry entries are files other processes of the user write; whatever
// they hold must read as an entry or as nothing, never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/events/ProcessRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entry = platform::parseRegistryEntry(std::string_view(reinterpret_cast<const char*>(data), size));
  if (entry && entry->pid <= 0) std::abort();
  return 0;
}
