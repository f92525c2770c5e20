// A scratch folder for a fuzz target that must go through the file system:
// one per process, made on first use and removed at exit, in memory when the
// machine has a tmpfs. Creating, truncating and removing files on a disk
// file system was most of each input's cost.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

inline const std::filesystem::path& scratchFolder() {
  namespace fs = std::filesystem;
  // Never destroyed: the removal at exit runs after the destructors of
  // statics made later than it was registered, this one's included.
  static const fs::path& folder = *new fs::path([] {
    std::error_code failed;
    fs::path base = fs::is_directory("/dev/shm", failed) && ::access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string pattern = (base / (std::string(program_invocation_short_name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratchFolder(), ignored);
    });
    return fs::path(pattern);
  }());
  return folder;
}

}  // namespace fuzzsupport
