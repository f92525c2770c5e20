/*
 * Gives the process one shared hold on an exclusive flock. acquire returns the live hold if there
 * is one; otherwise it polls, opening the lock file, trying the flock and checking that the file
 * is still the one at the path, until it succeeds or the time runs out. One mutex guards the
 * remembered hold and stays locked for the whole wait, so other threads calling acquire or
 * heldByThisProcess block until it ends.
 */
#include "Prj/records/RecordsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
// Weak, so that remembering the hold does not keep the lock: it expires with the last holder's
// copy.
std::weak_ptr<RecordsLock>& currentHold() {
  static std::weak_ptr<RecordsLock> hold;
  return hold;
}

// The lock file opened for reading (all flock needs), made when it is
// missing: with our own rights, else through the records' privileged writer
// (which leaves it readable by everyone).
platform::Result<platform::UniqueFd> openLockFile(const RecordsLock::Options& options) {
  const std::string real = platform::realPath(kRecordsLockPath);
  std::error_code ec;
  std::filesystem::create_directories(platform::deletingLastPathComponent(real), ec);
  // O_CLOEXEC matters for the lock as well: a program we start would otherwise inherit the
  // descriptor and could keep the flock after we let go.
  platform::UniqueFd fd(::open(real.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd) return fd;
  int err = errno;
  // Without O_CREAT, ENOENT means the file is really missing. The first error is kept for the
  // report: EACCES on creating, then ENOENT here, is reported as EACCES when there is no
  // authorization.
  fd.reset(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd) return fd;
  if (errno == ENOENT && options.authRef) {
    // replaceRecordFile cannot be used here: it asks heldByThisProcess, which locks the mutex that
    // acquire is already holding.
    platform::Status made =
        replaceRecordFileWithPrivileges(kRecordsLockPath, {}, RecordWrite{options.authRef, options.services});
    if (!made) return made.failure();
    fd.reset(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd) return fd;
    err = errno;
  }
  return platform::systemError(std::string("cannot open ") + kRecordsLockPath, err);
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
  // A second open of the file would conflict with our own flock, so a live hold must be reused.
  if (Hold existing = currentHold().lock()) return existing;

  const double timeout =
      options.timeoutSeconds >= 0
          ? options.timeoutSeconds
          : platform::settings().number("OSTRAND_RECORDS_LOCK_TIMEOUT", kDefaultTimeoutSeconds);
  // A timeout of 0 still makes one attempt, since the deadline is checked only after a failed
  // flock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool told = false;
  for (;;) {
    auto fd = openLockFile(options);
    if (!fd) return fd.failure();
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) {
      if (stillInPlace(fd->get())) {
        Hold hold(new RecordsLock(std::move(*fd)));
        currentHold() = hold;
        if (told) platform::logText(platform::LogLevel::Notice, "the install records are free again");
        return hold;
      }
      // The descriptor closes as the round ends, which drops the lock on the replaced file; the
      // next round opens the path anew.
      continue;
    }
    const int err = errno;
    fd->reset();
    if (err != EWOULDBLOCK && err != EINTR) {
      return platform::systemError(std::string("cannot lock ") + kRecordsLockPath, err);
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
      // Runs with the mutex locked, so the callback must not call acquire or heldByThisProcess.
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
