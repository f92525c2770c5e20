#include "platform/workspace/TreeWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/workspace/FileFlags.h"
#include "platform/workspace/Forks.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 4096;

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

bool isDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Calls visit(path, stat) for the item and, for folders, everything below;
// path grows and shrinks in place.
template <typename Visit>
void walk(std::string& path, int depth, Visit& visit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  visit(path, st);
  if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return;
  DirCloser dir{::opendir(path.c_str())};
  if (!dir.dir) return;
  const size_t length = path.size();
  while (dirent* e = ::readdir(dir.dir)) {
    if (isDotOrDotDot(e->d_name)) continue;
    path.push_back('/');
    path.append(e->d_name);
    walk(path, depth + 1, visit);
    path.resize(length);
  }
}

}  // namespace

uint64_t treeLogicalSize(const std::string& realPath) {
  uint64_t total = 0;
  std::string path = realPath;
  std::string scratch;
  auto visit = [&total, &scratch](const std::string& p, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || isForkCompanion(p, scratch)) return;
    total += static_cast<uint64_t>(st.st_size) + resourceForkSize(p, scratch);
  };
  walk(path, 0, visit);
  return total;
}

void forEachLockedItem(const std::string& realPath, const std::function<void(const std::string&)>& found) {
  std::string path = realPath;
  auto visit = [&found](const std::string& p, const struct stat&) {
    if (isLocked(p)) found(p);
  };
  walk(path, 0, visit);
}

}  // namespace platform
