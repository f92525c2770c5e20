// The central-directory reader of the parallel extraction, on untrusted
// bytes: whatever they hold, it returns an error or entries whose every
// range lies inside the archive, and never crashes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ditto/ZipDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ditto::ReadAt readAt = [data, size](uint64_t offset, size_t n, uint8_t* out) {
    if (offset > size || n > size - offset) return false;
    if (n > 0) std::memcpy(out, data + offset, n);
    return true;
  };
  std::string why;
  auto directory = ditto::readZipDirectory(readAt, size, 4096, why);
  if (!directory) {
    if (why.empty()) std::abort();
    return 0;
  }
  for (const ditto::ZipEntryInfo& e : directory->entries) {
    if (e.dataOffset > size || e.compressedSize > size - e.dataOffset) std::abort();
    if (e.method != 0 && e.method != 8) std::abort();
    if (e.method == 0 && e.size != e.compressedSize) std::abort();
  }
  return 0;
}
