// The one lock of the install records. Every record is loaded, changed in
// memory and written back whole; two installers doing that at once would
// each write back its own copy and one's entries would be lost. So a whole
// install run, the pre-install run and component mode hold one exclusive
// flock on "/Library/Preferences/com.korvid.ic_records.lock" from before
// they load the first record until after they wrote the last one.
//
// A second installer waits for it, telling once that it waits (a log line
// and the caller's notice), up to the setting OSTRAND_RECORDS_LOCK_TIMEOUT
// (seconds, default 600), and then gives up with an error that says so.
//
// Within one process the lock is shared: a holder asking again gets the same
// hold, so the install thread and the main thread never wait for each other.
// The lock goes with the last hold, or with the process: a killed installer
// never leaves it held.
//
// Threads: any.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/auth/Authorization.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/UniqueFd.h"

namespace ostrand {

class SystemServices;

inline constexpr const char* kRecordsLockPath = "/Library/Preferences/com.korvid.ic_records.lock";

class RecordsLock {
 public:
  struct Options {
    // Called once, on the waiting thread, when the lock is held by someone
    // else and the wait begins.
    std::function<void()> waiting;
    // Only to make the lock file when the process may not.
    platform::AuthorizationRef authRef = nullptr;
    SystemServices* services = nullptr;
    // Negative: the setting.
    double timeoutSeconds = -1;
  };
  using Hold = std::shared_ptr<RecordsLock>;

  // The hold, or the reason there is none (the wait ran out, or the lock
  // file cannot be opened).
  static platform::Result<Hold> acquire(const Options& options);
  // Whether this process holds the lock now: only then may a writer clear
  // what a killed writer left in a records folder.
  static bool heldByThisProcess();

  RecordsLock(const RecordsLock&) = delete;
  RecordsLock& operator=(const RecordsLock&) = delete;

 private:
  explicit RecordsLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  // Closing the only descriptor of the open file releases the flock.
  platform::UniqueFd fd_;
};

}  // namespace ostrand
