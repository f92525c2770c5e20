/*
 * Answers questions about files given by logical path, mapping each one through realPath before
 * the system call. The functions keep no state, so each answer holds only for the moment of the
 * call. Existence, folder and writing tests follow links, whereas the attributes describe the link
 * itself.
 */
#include "platform/workspace/FileManager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/FileFlags.h"
#include "platform/workspace/Forks.h"

namespace platform {

bool fileExists(const std::string& logical) {
  struct stat st {};
  return ::stat(realPath(logical).c_str(), &st) == 0;
}

bool itemExists(const std::string& logical) {
  struct stat st {};
  return ::lstat(realPath(logical).c_str(), &st) == 0;
}

bool isFolder(const std::string& logical) {
  struct stat st {};
  return ::stat(realPath(logical).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSymbolicLink(const std::string& logical) {
  struct stat st {};
  return ::lstat(realPath(logical).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Both fork sizes stay 0 for anything but a regular file, and devices, sockets and FIFOs keep the
// type Other.
std::optional<ItemAttributes> itemAttributes(const std::string& logical) {
  std::string real = realPath(logical);
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return std::nullopt;
  ItemAttributes a;
  if (S_ISREG(st.st_mode)) {
    a.type = ItemAttributes::Type::File;
    a.dataForkSize = static_cast<uint64_t>(st.st_size);
    a.resourceForkSize = resourceForkSize(real);
  } else if (S_ISDIR(st.st_mode)) {
    a.type = ItemAttributes::Type::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    a.type = ItemAttributes::Type::SymbolicLink;
  }
  a.modificationDate = PlistDate::fromUnix(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  // The mask drops the file type bits and keeps setuid, setgid and sticky: 0100755 becomes 0755.
  a.permissions = st.st_mode & 07777;
  a.owner = st.st_uid;
  a.group = st.st_gid;
  a.locked = isLocked(real);
  return a;
}

std::optional<PlistDate> modificationDate(const std::string& logical) {
  auto a = itemAttributes(logical);
  if (!a) return std::nullopt;
  return a->modificationDate;
}

bool isWritable(const std::string& logical) {
  std::string real = realPath(logical);
  if (isLocked(real)) return false;
  return ::access(real.c_str(), W_OK) == 0;
}

// Climbs one folder at a time until statvfs succeeds, so a planned "/A/B/C" is answered by "/A"
// when B does not exist yet. The climb ends at "/" or an empty path with no answer. f_bavail
// leaves out the blocks reserved for root.
std::optional<uint64_t> freeSpace(const std::string& logical) {
  std::string path = standardizePath(logical);
  for (;;) {
    struct statvfs vfs {};
    if (::statvfs(realPath(path).c_str(), &vfs) == 0)
      return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    if (path == "/" || path.empty()) return std::nullopt;
    path = deletingLastPathComponent(path);
  }
}

}  // namespace platform
