// Whole-file reading and crash-safe whole-file writing. Record files are
// rewritten whole; a write goes to a temporary file in the same folder, is
// flushed to disk and then renamed over the old file, so a reader sees either
// the old contents or the new ones, never a mixture or an empty file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform {

using Bytes = std::vector<uint8_t>;

// Refuses files larger than max_bytes rather than allocating without bound.
Result<Bytes> readFile(const std::string& path, size_t max_bytes = 256u << 20);
Result<std::string> readTextFile(const std::string& path, size_t max_bytes = 256u << 20);

// mode applies to the new file; the rename keeps the folder entry atomic.
Status writeFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode = 0644);
inline Status writeFileAtomically(const std::string& path, std::string_view text, mode_t mode = 0644) {
  return writeFileAtomically(path, text.data(), text.size(), mode);
}
inline Status writeFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode = 0644) {
  return writeFileAtomically(path, bytes.data(), bytes.size(), mode);
}

}  // namespace platform
