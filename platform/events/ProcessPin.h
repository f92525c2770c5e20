// A handle on one particular process. A pid alone may be reused once its
// process has ended; a pin (a pidfd) keeps speaking of the process it was
// taken for, so "is the sender still the launcher" can be answered honestly.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/foundation/UniqueFd.h"

namespace platform {

class ProcessPin {
 public:
  // nullptr when no process has that pid. On kernels without pidfds the pin
  // falls back to the bare pid.
  static std::shared_ptr<ProcessPin> open(pid_t pid);
  // Takes ownership of a pidfd the kernel handed out (SO_PEERPIDFD).
  static std::shared_ptr<ProcessPin> adopt(int pidfd, pid_t pid);

  ProcessPin(const ProcessPin&) = delete;
  ProcessPin& operator=(const ProcessPin&) = delete;

  pid_t pid() const { return pid_; }
  // True while the pinned process has not ended.
  bool alive() const;

 private:
  ProcessPin(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  UniqueFd fd_;  // none: the bare pid is all there is
  pid_t pid_;
};

}  // namespace platform
