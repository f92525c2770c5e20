/*
 * Holds on to one process by pidfd where the kernel gives one, else by its bare pid, probed with
 * signal 0.
 */
#include "platform/events/ProcessPin.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

std::shared_ptr<ProcessPin> ProcessPin::open(pid_t pid) {
  if (pid <= 0) return nullptr;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Only ESRCH proves the pid unused; after another error, such as ENOSYS, kill decides.
  if (fd < 0) {
    if (errno == ESRCH) return nullptr;
    if (kill(pid, 0) != 0 && errno == ESRCH) return nullptr;
    return std::shared_ptr<ProcessPin>(new ProcessPin(-1, pid));
  }
  return std::shared_ptr<ProcessPin>(new ProcessPin(fd, pid));
}

std::shared_ptr<ProcessPin> ProcessPin::adopt(int pidfd, pid_t pid) {
  return std::shared_ptr<ProcessPin>(new ProcessPin(pidfd, pid));
}

bool ProcessPin::alive() const {
  if (!fd_) return kill(pid_, 0) == 0 || errno == EPERM;
  // A pidfd turns readable when its process has ended.
  pollfd p{fd_.get(), POLLIN, 0};
  // Timeout 0 never waits: 0 means still running, 1 ended.
  int n = poll(&p, 1, 0);
  return n == 0;
}

}  // namespace platform
