/*
 * Maps a logical path through realPath and asks std::filesystem with an error_code, so a failed
 * query answers false and a folder that cannot be opened gives an empty list.
 */
#include "Prj/engine/FileState.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace fs = std::filesystem;

bool isFileAtPath(const std::string& logical) {
  std::error_code ec;
  return fs::is_regular_file(platform::realPath(logical), ec);
}

bool isSymbolicLinkAtPath(const std::string& logical) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(platform::realPath(logical), ec));
}

std::vector<std::string> folderContents(const std::string& logical) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error part way ends the loop and keeps the names read so far.
  for (fs::directory_iterator it(platform::realPath(logical), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ostrand
