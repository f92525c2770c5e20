#include "Prj/records/RecordsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Prj/records/RecordFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {
namespace {

constexpr double kDefaultTimeoutSeconds = 600;
constexpr auto kPoll = std::chrono::milliseconds(100);

std::mutex& holdMutex() {
  static std::mutex m;
  return m;
}
std::weak_ptr<RecordsLock>& currentHold() {
  static std::weak_ptr<RecordsLock> hold;
  return hold;
}

// The lock file opened for reading (all flock needs), made when it is
// missing: with our own rights, else through the records' privileged writer
// (which leaves it readable by everyone).
int openLockFile(const RecordsLock::Options& options, std::string* why) {
  const std::string real = platform::realPath(kRecordsLockPath);
  std::error_code ec;
  std::filesystem::create_directories(platform::deletingLastPathComponent(real), ec);
  int fd = ::open(real.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) return fd;
  int err = errno;
  fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (errno == ENOENT && options.authRef) {
    platform::Status made =
        replaceRecordFileWithPrivileges(kRecordsLockPath, {}, RecordWrite{options.authRef, options.services});
    if (made.ok()) {
      fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) return fd;
      err = errno;
    } else {
      *why = made.error();
      return -1;
    }
  }
  *why = std::string("cannot open ") + kRecordsLockPath + ": " + std::strerror(err);
  return -1;
}

// The lock we hold must be on the file that is at the path now; one made
// and replaced meanwhile by another installer's privileged writer is not.
bool stillInPlace(int fd) {
  struct stat held {
  }, now{};
  return ::fstat(fd, &held) == 0 && ::stat(platform::realPath(kRecordsLockPath).c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace

platform::Result<RecordsLock::Hold> RecordsLock::acquire(const Options& options) {
  std::lock_guard<std::mutex> guard(holdMutex());
  if (Hold existing = currentHold().lock()) return existing;

  const double timeout =
      options.timeoutSeconds >= 0
          ? options.timeoutSeconds
          : platform::settings().number("OSTRAND_RECORDS_LOCK_TIMEOUT", kDefaultTimeoutSeconds);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool told = false;
  for (;;) {
    std::string why;
    int fd = openLockFile(options, &why);
    if (fd < 0) return platform::Error{why};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (stillInPlace(fd)) {
        Hold hold(new RecordsLock(fd));
        currentHold() = hold;
        if (told) platform::logText(platform::LogLevel::Notice, "the install records are free again");
        return hold;
      }
      ::close(fd);
      continue;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK && err != EINTR) {
      return platform::Error{std::string("cannot lock ") + kRecordsLockPath + ": " + std::strerror(err)};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return platform::Error{
          platform::format("another installer has been using the install records for %d s (%s); giving up",
                           static_cast<int>(timeout), kRecordsLockPath)};
    }
    if (!told) {
      told = true;
      platform::logFormat(
          platform::LogLevel::Notice,
          "waiting for another installer: it holds the install records (%s), for at most %d s",
          kRecordsLockPath, static_cast<int>(timeout));
      if (options.waiting) options.waiting();
    }
    std::this_thread::sleep_for(kPoll);
  }
}

bool RecordsLock::heldByThisProcess() {
  std::lock_guard<std::mutex> guard(holdMutex());
  return !currentHold().expired();
}

}  // namespace ostrand
