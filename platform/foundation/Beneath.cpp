/*
 * Turns a base folder and an absolute path into an open parent descriptor plus a last name, then
 * examines, removes, renames or changes the item through that pair. relativeBeneath compares the
 * two paths as text, openBase and openFolderBeneath walk to the parent, and the *at calls start
 * from there, so the full path is not looked up a second time. Making folders has its own walk,
 * since it may have to create something at each level. One process-wide flag chooses between
 * openat2 and the component walk.
 */
#include "platform/foundation/Beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Relaxed order is enough, as the flag guards no other data: a thread that still sees the old
// value just gets ENOSYS once more.
std::atomic<bool> componentWalk{false};

Error failure(int code, std::string_view path, std::string_view what = {}) {
  std::string message(path);
  message += ": ";
  message += what.empty() ? std::string(std::strerror(code)) : std::string(what);
  return Error{std::move(message), code};
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. The views point
// into the caller's text, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) parts.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

// ENOTDIR from an O_NOFOLLOW | O_DIRECTORY open is what a link there gives;
// told apart, so that the refusal says what it is.
int folderOpenError(int dirfd, const std::string& name, int error) {
  struct stat st {};
  if (error == ENOTDIR && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return ELOOP;
  return error;
}

int openat2Folder(int dirfd, const std::string& relative) {
  // Zeroed first, because openat2 refuses a call whose mode is set when no file is being created.
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how));
}

// Changes the mode of the item an O_PATH descriptor holds: through its
// /proc name, which names that very inode, or by opening it again when /proc
// is missing.
int chmodOpened(int fd, mode_t mode) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  // fchmod refuses an O_PATH descriptor with EBADF, hence the way through /proc. Flags of 0 let
  // the call follow that /proc link to the inode.
  if (::fchmodat(AT_FDCWD, name, mode, 0) == 0) return 0;
  if (errno != ENOENT) return errno;
  UniqueFd again(::openat(fd, ".", O_RDONLY | O_CLOEXEC));
  if (!again) return errno;
  return ::fchmod(again.get(), mode) == 0 ? 0 : errno;
}

// Calls removeEntry and is called by it, one level of recursion and one open descriptor per nested
// folder. It owns the descriptor it is given and closes it on every path.
int removeContents(int folder);

// Removes the entry `name` of the open folder dirfd: a folder with all it
// holds, anything else (a link included) by unlinking the name.
int removeEntry(int dirfd, const char* name) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW matters even after the check above: if the folder has been swapped for a link
    // since, the open fails instead of walking the link's target.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = removeContents(fd);  // closes fd
    if (error) return error;
    // AT_REMOVEDIR works only on an empty folder, so the contents go first. ENOENT means someone
    // else removed it meanwhile, which is the result wanted.
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    return 0;
  }
  if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int removeContents(int folder) {
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    // Saved before close, which may overwrite errno. The descriptor still belongs to us here, as
    // fdopendir takes it over only when it succeeds.
    int error = errno;
    ::close(folder);
    return error;
  }
  int error = 0;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    error = removeEntry(::dirfd(dir), entry->d_name);
    if (error) break;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because removeEntry can succeed and still leave ENOENT behind.
    errno = 0;
  }
  if (!error && errno) error = errno;
  ::closedir(dir);
  return error;
}

}  // namespace

bool beneathUsesOpenat2() { return !componentWalk.load(std::memory_order_relaxed); }
void forceComponentWalk(bool walk) { componentWalk.store(walk, std::memory_order_relaxed); }

Result<std::string> relativeBeneath(std::string_view base, std::string_view path) {
  if (base.empty() || base.front() != '/') return failure(EINVAL, base, "the base folder is not absolute");
  if (path.empty()) return failure(EINVAL, "\"\"", "an empty path names nothing");
  if (path.front() != '/') return failure(EINVAL, path, "a relative path is never used");
  std::vector<std::string_view> baseParts = components(base);
  std::vector<std::string_view> parts = components(path);
  for (std::string_view part : parts) {
    if (part == "." || part == "..") return failure(EINVAL, path, "\".\" and \"..\" are not followed");
  }
  if (parts.size() < baseParts.size()) return failure(EXDEV, path, "outside " + std::string(base));
  // Whole components are compared. For base "/mnt/sys" and path "/mnt/sys/a//b/" the first two
  // match and the rest is joined to "a/b". A base of "/" has no components, so every absolute path
  // without dots lies below it.
  for (size_t i = 0; i < baseParts.size(); ++i) {
    if (parts[i] != baseParts[i]) return failure(EXDEV, path, "outside " + std::string(base));
  }
  std::string relative;
  for (size_t i = baseParts.size(); i < parts.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += parts[i];
  }
  return relative;
}

Result<UniqueFd> openBase(const std::string& base) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno, base);
  return UniqueFd(fd);
}

Result<UniqueFd> openFolderBeneath(int dirfd, const std::string& relative) {
  if (relative.empty()) {
    int fd = ::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(errno, ".");
    return UniqueFd(fd);
  }
  if (beneathUsesOpenat2()) {
    int fd = openat2Folder(dirfd, relative);
    if (fd >= 0) return UniqueFd(fd);
    // Only ENOSYS means that the call itself is missing; any other error is the answer for this
    // path and must not be tried again by the walk.
    if (errno != ENOSYS) {
      int error = errno;
      return failure(error, relative, error == ELOOP ? "a symbolic link on the way is not followed" : "");
    }
    // Remembered for the whole process, so later calls go straight to the walk.
    forceComponentWalk(true);
  }
  UniqueFd current(::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return failure(errno, ".");
  // Each step opens one name relative to the folder already held, so renaming a folder higher up
  // cannot redirect the walk. Dots are refused here as well, because a caller may pass a relative
  // path that never went through relativeBeneath.
  for (std::string_view part : components(relative)) {
    std::string name(part);
    if (name == "." || name == "..") return failure(EXDEV, relative, "\".\" and \"..\" are not followed");
    int fd = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = folderOpenError(current.get(), name, errno);
      return failure(error, relative, error == ELOOP ? "a symbolic link on the way is not followed" : "");
    }
    current = UniqueFd(fd);
  }
  return current;
}

Result<BeneathPath> resolveBeneath(const std::string& base, const std::string& path) {
  auto relative = relativeBeneath(base, path);
  if (!relative) return relative.failure();
  if (relative->empty()) return failure(EINVAL, path, "the base folder itself is never changed");
  // "a/b/c" splits into parent "a/b" and name "c". A lone "c" leaves the parent part empty, and
  // openFolderBeneath then opens the base again.
  size_t slash = relative->rfind('/');
  std::string parentPart = slash == std::string::npos ? std::string() : relative->substr(0, slash);
  std::string name = slash == std::string::npos ? *relative : relative->substr(slash + 1);
  auto baseFd = openBase(base);
  if (!baseFd) return baseFd.failure();
  auto parent = openFolderBeneath(baseFd->get(), parentPart);
  // The message is given the full path, but the code is kept: removeBeneath depends on seeing
  // ENOENT here.
  if (!parent) return failure(parent.errorCode(), path, parent.error());
  return BeneathPath{std::move(*parent), std::move(name), path};
}

Status checkBeneath(const std::string& base, const std::string& path, bool lastMayBeLink, bool mustExist) {
  auto resolved = resolveBeneath(base, path);
  if (!resolved) return resolved.failure();
  struct stat st {};
  // Looks at the item without following it, so a link whose target is missing still counts as
  // existing.
  if (::fstatat(resolved->parent.get(), resolved->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && !mustExist) return Ok{};
    return failure(errno, path);
  }
  if (S_ISLNK(st.st_mode) && !lastMayBeLink) return failure(ELOOP, path, "a symbolic link is not followed");
  return Ok{};
}

Status removeBeneath(const std::string& base, const std::string& path) {
  auto resolved = resolveBeneath(base, path);
  if (!resolved) {
    // A folder on the way that is missing leaves nothing to remove.
    if (resolved.errorCode() == ENOENT) return Ok{};
    return resolved.failure();
  }
  if (int error = removeEntry(resolved->parent.get(), resolved->name.c_str())) return failure(error, path);
  return Ok{};
}

Status makeFoldersBeneath(const std::string& base, const std::string& path, mode_t mode) {
  auto relative = relativeBeneath(base, path);
  if (!relative) return relative.failure();
  auto baseFd = openBase(base);
  if (!baseFd) return baseFd.failure();
  UniqueFd current = std::move(*baseFd);
  // When path is the base itself there are no components, and the call succeeds without making
  // anything. A folder that opens at the first try keeps the mode it has.
  for (std::string_view part : components(*relative)) {
    std::string name(part);
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next && errno == ENOENT) {
      // EEXIST is accepted because another process may have made the name since the first open;
      // the second open then decides whether it is a real folder.
      if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST) return failure(errno, path);
      next.reset(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The mode is meant as given, whatever the process's mask.
      if (next) {
        // mkdirat applies the mask: 0777 under mask 022 comes out as 0755, and this step sets the
        // missing bits.
        if (int error = chmodOpened(next.get(), mode)) return failure(error, path);
      }
    }
    if (!next) {
      int error = folderOpenError(current.get(), name, errno);
      return failure(error, path, error == ELOOP ? "a symbolic link on the way is not followed" : "");
    }
    current = std::move(next);
  }
  return Ok{};
}

Status renameBeneath(const std::string& base, const std::string& from, const std::string& to, bool replace) {
  auto source = resolveBeneath(base, from);
  if (!source) return source.failure();
  auto target = resolveBeneath(base, to);
  if (!target) return target.failure();
  unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str(),
                  flags) == 0) {
    return Ok{};
  }
  // EINVAL also comes from moving a folder into itself; in that case the plain rename below fails
  // the same way and reports it.
  if (errno != EINVAL || replace) return failure(errno, from);
  // A file system without RENAME_NOREPLACE: checked, then renamed.
  struct stat st {};
  if (::fstatat(target->parent.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return failure(EEXIST, to);
  if (::renameat(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str()) != 0)
    return failure(errno, from);
  return Ok{};
}

Status chmodBeneath(const std::string& base, const std::string& path, mode_t mode) {
  auto resolved = resolveBeneath(base, path);
  if (!resolved) return resolved.failure();
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the link test below is
  // needed. Testing and changing through the one descriptor keeps both on the same inode, even if
  // the name is replaced in between.
  UniqueFd item(::openat(resolved->parent.get(), resolved->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!item) return failure(errno, path);
  struct stat st {};
  if (::fstat(item.get(), &st) != 0) return failure(errno, path);
  if (S_ISLNK(st.st_mode)) return failure(ELOOP, path, "a symbolic link is not followed");
  if (int error = chmodOpened(item.get(), mode)) return failure(error, path);
  return Ok{};
}

Status chownBeneath(const std::string& base, const std::string& path, uid_t owner, gid_t group) {
  auto resolved = resolveBeneath(base, path);
  if (!resolved) return resolved.failure();
  // An owner or group of -1 leaves that one unchanged, as fchownat defines it.
  if (::fchownat(resolved->parent.get(), resolved->name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) != 0)
    return failure(errno, path);
  return Ok{};
}

}  // namespace platform
