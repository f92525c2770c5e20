/*
 * Adds up the bytes of a file or a folder tree. A logical path is first turned into a real one; a
 * regular file is then answered directly, while a folder is opened and handed to a recursive walk.
 * Entries that cannot be read add nothing and do not stop the walk, so the result is a best effort
 * on a tree that may be changing.
 */
#include "Prj/ui/DestinationSize.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "platform/foundation/SystemRoot.h"

namespace ostrand {
namespace {

// Where a file's resource fork lives on this platform (see platform/workspace).
constexpr const char* kResourceForkAttribute = "user.com.apple.ResourceFork";

// Nesting deeper than this is a loop or an attack, not an install.
constexpr int kMaxDepth = 256;

uint64_t resourceFork(const std::string& path) {
  // With a null buffer and size 0 the call returns just the attribute's length; a missing
  // attribute gives -1 and counts as 0.
  ssize_t size = ::lgetxattr(path.c_str(), kResourceForkAttribute, nullptr, 0);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// path holds the folder's real path; it is restored before returning.
uint64_t walkFolder(int dir_fd, std::string& path, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  // A successful fdopendir takes over dir_fd, and closedir closes it; on failure it is still ours
  // to close.
  if (dir == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  uint64_t total = 0;
  // Each name is appended after this length and cut off again: "/a" becomes "/a/b" for one entry,
  // then "/a" for the next.
  const size_t base = path.size();
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    // An entry removed since readdir returned it is skipped.
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    path.push_back('/');
    path.append(name);
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size) + resourceFork(path);
    } else if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
      // Opened relative to the folder already held; O_NOFOLLOW makes the open fail if the entry
      // has become a link since fstatat.
      int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total += walkFolder(child, path, depth + 1);
    }
    path.resize(base);
  }
  ::closedir(dir);
  return total;
}

}  // namespace

uint64_t destinationSizeOfRealPath(const std::string& realPath) {
  struct stat st {};
  if (::lstat(realPath.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size) + resourceFork(realPath);
  if (!S_ISDIR(st.st_mode)) return 0;
  int fd = ::open(realPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string path = realPath;
  path.reserve(4096);
  return walkFolder(fd, path, 0);
}

uint64_t destinationSize(const std::string& logicalPath) {
  return destinationSizeOfRealPath(platform::realPath(logicalPath));
}

}  // namespace ostrand
