// Texts of a launcher copy come from files someone wrote by hand: JSON or a
// property list, either of which may be anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/readme-launcher/LauncherCopy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto table = readme_launcher::parseStringTable(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!table && table.error().empty()) __builtin_trap();  // a failure must say why
  return 0;
}
