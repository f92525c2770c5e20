#include "platform/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/foundation/UniqueFd.h"

namespace platform {
namespace {

// A temporary file of ours older than this was left by a writer that died
// before its rename; a live writer keeps its file much younger than that.
constexpr time_t kStaleTemporaryAge = 10 * 60;

bool isTemporaryNameFor(const std::string& base, const char* name) {
  std::string prefix = base + ".tmp-";
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = name + prefix.size();
  if (std::strlen(suffix) != 6) return false;
  for (const char* c = suffix; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

// Removes "<name>.tmp-XXXXXX" files that a crash left beside path.
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  time_t now = ::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (!isTemporaryNameFor(base, entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || now - st.st_mtime < kStaleTemporaryAge) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

Result<Bytes> readFile(const std::string& path, size_t max_bytes) {
  // Close errors of a read-only descriptor carry no news.
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) return systemError("cannot open " + path, errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return systemError("cannot stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return Error{"not a regular file: " + path};
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    return Error{"file too large: " + path + " (" + std::to_string(st.st_size) + " bytes, limit " +
                 std::to_string(max_bytes) + ")"};
  }
  Bytes bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("cannot read " + path, errno);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      return Error{"file too large: " + path + " (grew past " + std::to_string(max_bytes) + " bytes)"};
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

Result<std::string> readTextFile(const std::string& path, size_t max_bytes) {
  auto bytes = readFile(path, max_bytes);
  if (!bytes) return bytes.failure();
  return std::string(bytes->begin(), bytes->end());
}

Status writeFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  removeStaleTemporaries(folder, slash == std::string::npos ? path : path.substr(slash + 1));
  std::string temp = path + ".tmp-XXXXXX";
  // Close-on-exec from the start: a child spawned meanwhile must not hold it.
  UniqueFd f(::mkostemp(temp.data(), O_CLOEXEC));
  if (!f) return systemError("cannot create temporary file beside " + path, errno);
  auto fail = [&](const std::string& what) -> Status {
    int err = errno;
    ::unlink(temp.c_str());
    return systemError(what + " " + path, err);
  };
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(f.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fchmod(f.get(), mode) != 0) return fail("cannot set mode of");
  if (::fsync(f.get()) != 0) return fail("cannot flush");
  if (::close(f.release()) != 0) return fail("cannot close");
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot rename into place");
  // The rename itself must reach the disk before we report success.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return systemError("cannot open the folder of " + path, errno);
  // EINVAL: a file system that cannot sync folders at all; nothing more to do.
  if (::fsync(dir.get()) != 0 && errno != EINVAL)
    return systemError("cannot flush the folder of " + path, errno);
  return Ok{};
}

}  // namespace platform
