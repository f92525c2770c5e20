/*
 * Keeps a file's extended attributes and resource fork with it, in attributes where the file
 * system takes them and otherwise in a "._" file beside it. Writing tries the attributes first and
 * puts only what was refused into the companion; measuring the fork looks in the same order, so
 * the two must agree on the attribute's name. The functions hold no shared state, and the scratch
 * buffers belong to the caller and are overwritten by each call.
 */
#include "platform/workspace/Forks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {
namespace {

// Bounds the list of names, not the values: a list over 1,048,576 bytes is refused before a buffer
// is allocated for it.
constexpr size_t kMaxAttributeListing = 1 << 20;

}  // namespace

std::string forkCompanionPath(const std::string& realPath) {
  std::string folder = deletingLastPathComponent(realPath);
  return appendPathComponent(folder.empty() ? "." : folder, "._" + lastPathComponent(realPath));
}

bool isForkCompanion(const std::string& realPath) {
  std::string scratch;
  return isForkCompanion(realPath, scratch);
}

// For "/a/._b" the name starts at 3, so scratch becomes "/a/b" and the answer is whether that
// exists, as an item of any type, even a dangling link. A bare "._" has no name left and is no
// companion.
bool isForkCompanion(const std::string& realPath, std::string& scratch) {
  size_t name = realPath.rfind('/');
  name = name == std::string::npos ? 0 : name + 1;
  if (realPath.size() <= name + 2 || realPath.compare(name, 2, "._") != 0) return false;
  scratch.assign(realPath, 0, name);
  scratch.append(realPath, name + 2, std::string::npos);
  struct stat st {};
  return ::lstat(scratch.c_str(), &st) == 0;
}

Status applyAppleDouble(const std::string& realPath, const AppleDouble& contents) {
  struct stat st {};
  // A missing item fails here, before a companion could be written for nothing.
  if (::lstat(realPath.c_str(), &st) != 0) return systemError(realPath, errno);
  AppleDouble leftover;
  auto store = [&](const std::string& name, const Bytes& value) {
    std::string attribute = kUserNamespace + name;
    return ::lsetxattr(realPath.c_str(), attribute.c_str(), value.data(), value.size(), 0) == 0;
  };
  for (const auto& [name, value] : contents.attributes) {
    if (!store(name, value)) leftover.attributes.emplace_back(name, value);
  }
  if (contents.resourceFork && !store(kResourceForkAttribute, *contents.resourceFork))
    leftover.resourceFork = contents.resourceFork;
  // If two attributes fit and the fork does not, the companion holds the fork alone. Should
  // writing it fail, the attributes already stored stay.
  if (leftover.empty()) return Ok{};
  auto bytes = makeAppleDouble(leftover);
  if (!bytes) return Error{realPath + ": " + bytes.error()};
  std::string companion = forkCompanionPath(realPath);
  auto written = writeFileAtomically(companion, *bytes, 0644);
  if (!written) return Error{companion + ": " + written.error()};
  return Ok{};
}

uint64_t resourceForkSize(const std::string& realPath) {
  std::string scratch;
  return resourceForkSize(realPath, scratch);
}

uint64_t resourceForkSize(const std::string& realPath, std::string& scratch) {
  // A literal, not a static string: a folder watch's thread may still be
  // measuring while the process's statics are destroyed at exit.
  static constexpr char attribute[] = "user.com.apple.ResourceFork";
  static_assert(isUserAttribute(attribute, kResourceForkAttribute));
  ssize_t size = ::lgetxattr(realPath.c_str(), attribute, nullptr, 0);
  // An attribute of length 0 still counts as found, and the companion is then not opened.
  if (size >= 0) return static_cast<uint64_t>(size);
  size_t name = realPath.rfind('/');
  name = name == std::string::npos ? 0 : name + 1;
  scratch.assign(realPath, 0, name);
  scratch.append("._");
  scratch.append(realPath, name, std::string::npos);
  // Only the header is needed for the length.
  int fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing companion counts 0, and so does one that is a symbolic link, because of O_NOFOLLOW.
  if (fd < 0) return 0;
  uint8_t header[26 + 12 * 64];
  struct stat st {};
  ssize_t n = ::fstat(fd, &st) == 0 ? ::read(fd, header, sizeof header) : -1;
  ::close(fd);
  if (n <= 0) return 0;
  auto length =
      appleDoubleResourceForkLength(header, static_cast<size_t>(n), static_cast<uint64_t>(st.st_size));
  return length ? *length : 0;
}

Status copyExtendedAttributes(const std::string& from, const std::string& to) {
  ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
  if (listSize < 0) return (errno == ENOTSUP) ? Status(Ok{}) : Status(systemError(from, errno));
  if (listSize == 0) return Ok{};
  if (static_cast<size_t>(listSize) > kMaxAttributeListing)
    return Error{from + ": too many extended attributes"};
  std::vector<char> names(static_cast<size_t>(listSize));
  // The list may have changed since it was sized: a shorter one is walked by the new length, a
  // longer one no longer fits and fails the copy.
  listSize = ::llistxattr(from.c_str(), names.data(), names.size());
  if (listSize < 0) return systemError(from, errno);
  std::string failures;
  for (size_t at = 0; at < static_cast<size_t>(listSize);) {
    const char* name = names.data() + at;
    // Names are NUL-terminated: in "user.a", "user.b" the offset goes 0, 7, 14.
    at += std::strlen(name) + 1;
    ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    std::vector<uint8_t> value(static_cast<size_t>(size));
    size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (size < 0) continue;
    if (::lsetxattr(to.c_str(), name, value.data(), static_cast<size_t>(size), 0) != 0) {
      // Namespaces the copying user may not write are left behind, as cp -a does.
      if (std::strncmp(name, kUserNamespace, 5) == 0)
        failures += std::string(failures.empty() ? "" : ", ") + name;
    }
  }
  // A failed name does not stop the loop, so the others are already copied when this error is
  // returned.
  if (!failures.empty()) return Error{to + ": cannot set " + failures};
  return Ok{};
}

}  // namespace platform
