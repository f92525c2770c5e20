// Extraction of untrusted ZIP archives: whatever the bytes, nothing may land
// outside the destination and nothing may crash. Each input is extracted
// into a fresh folder inside a fresh parent; the parent must then hold only
// that folder, and no link left in it may lead out.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/ScratchFolder.h"
#include "platform/foundation/Discard.h"
#include "tools/ditto/Extract.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& parent = fuzzsupport::scratchFolder();
  ditto::ExtractLimits limits;
  limits.maxEntries = 256;
  limits.maxBytes = 4u << 20;
  limits.maxMetadataEntryBytes = 1u << 20;
  platform::discard(ditto::extractZipMemory(data, size, "input.zip", (parent / "dest").string(), limits),
                    "only a crash counts");
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.path().filename() != "dest") std::abort();
  }
  const fs::path dest = parent / "dest";
  std::error_code failed;
  for (fs::recursive_directory_iterator it(dest, failed), end; !failed && it != end; it.increment(failed)) {
    if (!it->is_symlink()) continue;
    std::string target = fs::read_symlink(it->path(), failed).string();
    if (!failed &&
        !ditto::linkStaysInside(dest.string(), it->path().lexically_relative(dest).string(), target))
      std::abort();
  }
  std::error_code ignored;
  fs::remove_all(dest, ignored);
  return 0;
}
