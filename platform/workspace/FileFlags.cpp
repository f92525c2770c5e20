/*
 * Reads and changes the immutable attribute that stands for a locked file. Reading asks statx and
 * opens nothing, while changing and probing go through an ioctl on an open descriptor. A file
 * system that lacks the attribute counts as unlocked, so clearing the flag there is a success.
 */
#include "platform/workspace/FileFlags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool flagsUnsupported(int error) {
  return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

}  // namespace

bool isLocked(const std::string& realPath) {
  struct statx st {};
  if (::statx(AT_FDCWD, realPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) return false;
  if (S_ISLNK(st.stx_mode)) return false;
  // The mask tells whether the file system reports this attribute at all; without it a zero bit
  // would carry no information.
  if (!(st.stx_attributes_mask & STATX_ATTR_IMMUTABLE)) return false;
  return (st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

bool supportsLockedFlag(const std::string& realPath) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  int fd = ::open(realPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  int flags = 0;
  bool supported = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return supported;
}

Status setLockedFlag(const std::string& realPath, bool locked, bool follow) {
  struct stat st {};
  if (::lstat(realPath.c_str(), &st) != 0) return systemError(realPath, errno);
  if (S_ISLNK(st.st_mode) && !follow) {
    if (!locked) return Ok{};
    return Error{realPath + ": symbolic links carry no flags"};
  }
  int fd = ::open(realPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return systemError(realPath, errno);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    // errno is saved first because close may overwrite it.
    int error = errno;
    ::close(fd);
    if (flagsUnsupported(error) && !locked) return Ok{};
    return systemError(realPath, error);
  }
  // The other flags are carried over unchanged. If the file already has the wanted state, the
  // second ioctl is skipped, so no privilege is needed for it.
  int wanted = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (wanted != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) {
    int error = errno;
    ::close(fd);
    return systemError(realPath, error);
  }
  ::close(fd);
  return Ok{};
}

}  // namespace platform
