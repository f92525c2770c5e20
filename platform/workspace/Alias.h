// Alias data: a byte string that names a file so that this platform can find
// it again, standing in for the original's alias records (the installer log
// keeps them). Layout (big-endian):
//   "OSAL"  u16 version 1  u16 kind (0 file, 1 folder)
//   u64 device  u64 inode  u32 path length  path (logical, UTF-8)
// Resolving answers the recorded path while it still names the same file
// (same device and inode), else nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace platform {

// Nothing when the logical path does not resolve to an item.
std::optional<Bytes> makeAliasData(const std::string& logical);

struct AliasRecord {
  bool folder = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string path;
};

// Reads the layout above; the error names the field that is wrong.
Result<AliasRecord> parseAliasData(const uint8_t* data, size_t size);

// The logical path the alias names, if that file is still there.
std::optional<std::string> resolveAliasData(const Bytes& alias);

}  // namespace platform
