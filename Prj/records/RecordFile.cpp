#include "Prj/records/RecordFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "Prj/engine/SystemServices.h"
#include "Prj/records/RecordsLock.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/foundation/UniqueFd.h"

namespace ostrand {
namespace {

constexpr mode_t kRecordMode = 0775;
// Copies of unreadable records kept beside one, at most: past that the name
// search ends rather than running on.
constexpr int kMostAsideNames = 10000;

bool writeAll(int fd, const platform::Bytes& bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void syncFolder(const std::string& realFolder) {
  platform::UniqueFd dir(::open(realFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename is done and the new file whole either way; a folder that
  // cannot be flushed only leaves the rename's durability to the system.
  if (!dir || ::fsync(dir.get()) != 0) {
    platform::logFormat(platform::LogLevel::Warning, "the folder %s could not be flushed: %s", realFolder,
                        std::strerror(errno));
  }
}

// A fresh file made with mkstemp from the template, written, flushed and
// closed; its real path, or the failing step with its errno.
platform::Result<std::string> writeFreshFile(std::string pattern, const platform::Bytes& bytes) {
  platform::UniqueFd f(::mkstemp(pattern.data()));
  if (!f) return platform::Error{"cannot create a temporary file", errno};
  if (!writeAll(f.get(), bytes) || ::fchmod(f.get(), kRecordMode) != 0 || ::fsync(f.get()) != 0) {
    const int err = errno;
    ::unlink(pattern.c_str());
    return platform::Error{"cannot write the temporary file", err};
  }
  if (::close(f.release()) != 0) {
    const int err = errno;
    ::unlink(pattern.c_str());
    return platform::Error{"cannot close the temporary file", err};
  }
  return pattern;
}

// With the process's own rights; false with errno-based text when the folder
// does not let us.
platform::Status replaceOwn(const std::string& real, const platform::Bytes& bytes) {
  const std::string folder = platform::deletingLastPathComponent(real);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return platform::systemError("cannot create the folder " + folder, ec);
  }
  auto temp = writeFreshFile(folder + "/." + platform::lastPathComponent(real) + ".XXXXXX", bytes);
  if (!temp) return platform::systemError(temp.error() + " beside " + real, temp.errorCode());
  if (::rename(temp->c_str(), real.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->c_str());
    return platform::systemError("cannot rename into place " + real, err);
  }
  // The rename itself must reach the disk before we report success.
  syncFolder(folder);
  return platform::Ok{};
}

bool sameContent(const std::string& real, const platform::Bytes& bytes) {
  auto now = platform::readFile(real, bytes.size() + 1);
  return now && *now == bytes;
}

std::string utcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// A temporary name of ours for the record called name: "." name "." and
// six or twelve letters or digits.
bool isLeftoverOf(const std::string& entry, const std::string& name) {
  const std::string head = "." + name + ".";
  if (entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return false;
  const std::string tail = entry.substr(head.size());
  if (tail.size() != 6 && tail.size() != 12) return false;
  for (char c : tail) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

int removeRecordLeftovers(const std::string& logicalPath, const RecordWrite& how) {
  if (!RecordsLock::heldByThisProcess()) return 0;
  const std::string folder = platform::deletingLastPathComponent(logicalPath);
  const std::string name = platform::lastPathComponent(logicalPath);
  DIR* dir = ::opendir(platform::realPath(folder).c_str());
  if (!dir) return 0;
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    if (isLeftoverOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& leftover : leftovers) {
    const std::string logical = platform::appendPathComponent(folder, leftover);
    const std::string real = platform::realPath(logical);
    struct stat st {};
    // Only a file, never what a link points to or a folder of that name.
    if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool gone = ::unlink(real.c_str()) == 0;
    if (!gone && how.authRef) {
      SystemServices& sys = how.services ? *how.services : defaultSystemServices();
      gone = sys.exeCommand(logical, "", how.authRef, PrivilegedCode::Remove) == 0 &&
             ::lstat(real.c_str(), &st) != 0;
    }
    if (gone) {
      ++removed;
      platform::logFormat(platform::LogLevel::Notice, "removed %s, left unfinished by an interrupted writer",
                          logical);
    } else {
      platform::logFormat(platform::LogLevel::Warning, "the unfinished %s could not be removed", logical);
    }
  }
  return removed;
}

platform::Status replaceRecordFileWithPrivileges(const std::string& logical, const platform::Bytes& bytes,
                                                 const RecordWrite& how) {
  SystemServices& sys = how.services ? *how.services : defaultSystemServices();
  const std::string real = platform::realPath(logical);
  const std::string folder = platform::deletingLastPathComponent(logical);
  // The error-code forms throughout: a status that cannot be read must end
  // in an error the caller is told, never in an exception.
  std::error_code ec;
  if (!std::filesystem::is_directory(platform::realPath(folder), ec)) {
    // A folder that cannot be made makes the copy into it fail below, which
    // is what the caller is told; the command's own code is only logged.
    if (int16_t code = sys.exeCommand(folder, "", how.authRef, PrivilegedCode::MakeFolder); code != 0) {
      platform::logFormat(platform::LogLevel::Warning, "making the folder %s failed (%d)", folder, code);
    }
  }
  const std::string tempFolder = platform::realPath(processTemporaryFolder());
  std::filesystem::create_directories(tempFolder, ec);
  auto own = writeFreshFile(tempFolder + "/" + platform::lastPathComponent(real) + ".XXXXXX", bytes);
  if (!own) return platform::systemError(own.error() + " for " + logical, own.errorCode());
  // The copy lands under a fresh name in the destination folder, so the old
  // file stays whole until the one rename below.
  const std::string fresh = freshNameBeside(logical);
  const std::string ownLogical = platform::logicalPath(*own);
  bool placed = sys.exeCommand(ownLogical, fresh, how.authRef, PrivilegedCode::Copy) == 0 &&
                sameContent(platform::realPath(fresh), bytes) &&
                sys.exeCommand(fresh, logical, how.authRef, PrivilegedCode::Move) == 0 &&
                sameContent(real, bytes);
  ::unlink(own->c_str());
  // A status that cannot be read may hide a leftover: it is removed too.
  if (std::filesystem::exists(platform::realPath(fresh), ec) || ec) {
    // A leftover under its hidden fresh name is clutter, never the record.
    if (int16_t code = sys.exeCommand(fresh, "", how.authRef, PrivilegedCode::Remove); code != 0) {
      platform::logFormat(platform::LogLevel::Warning, "the leftover %s could not be removed (%d)", fresh,
                          code);
    }
  }
  if (!placed) return platform::Error{"cannot put " + logical + " in place with administrator rights"};
  return platform::Ok{};
}

platform::Result<std::string> keepBesideAsUnreadable(const std::string& logicalPath, const RecordWrite& how) {
  const std::string base = logicalPath + ".unreadable-" + utcStamp();
  std::string aside = base;
  std::error_code ec;
  int n = 2;
  for (; std::filesystem::exists(platform::realPath(aside), ec) && n < kMostAsideNames; ++n)
    aside = base + "-" + std::to_string(n);
  // A name whose status cannot be read could be taken already: nothing is
  // written over what might be there.
  if (ec) return platform::systemError("cannot read the status of " + aside, ec);
  if (n == kMostAsideNames) return platform::Error{"no free name beside " + logicalPath};
  auto bytes = platform::readFile(platform::realPath(logicalPath));
  if (!bytes) return bytes.failure();
  // A copy, not a rename: the record stays where it is until its
  // replacement is complete.
  platform::Status kept = replaceRecordFile(aside, *bytes, how);
  if (!kept) return kept.failure();
  return aside;
}

std::string processTemporaryFolder() { return "/tmp"; }

std::string freshNameBeside(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t random[12] = {};
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  std::string name = "." + platform::lastPathComponent(path) + ".";
  for (uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return platform::appendPathComponent(platform::deletingLastPathComponent(path), name);
}

platform::Status replaceRecordFile(const std::string& logicalPath, const platform::Bytes& bytes,
                                   const RecordWrite& how) {
  const std::string real = platform::realPath(logicalPath);
  // A folder (or anything else) in the record's place is never written into.
  struct stat st {};
  if (::lstat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return platform::Error{"not a regular file: " + logicalPath};
  }
  platform::discard(removeRecordLeftovers(logicalPath, how), "it logs each leftover it removes or cannot");
  platform::Status own = replaceOwn(real, bytes);
  if (own.ok() || !how.authRef) return own;
  platform::Status privileged = replaceRecordFileWithPrivileges(logicalPath, bytes, how);
  if (privileged.ok()) return privileged;
  return platform::Error{own.error() + "; " + privileged.error(), own.errorCode()};
}

}  // namespace ostrand
