/*
 * Runs one child program to its end and returns its exit status with what it wrote on standard
 * output and standard error. The caller blocks meanwhile: one poll loop drains both pipes, and the
 * child is waited for only after that loop ends, so a full pipe cannot hold it up.
 */
#include "tools/cardmaker/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/UniqueFd.h"

extern char** environ;

namespace cardmaker {

namespace {
struct Pipe {
  platform::UniqueFd readEnd, writeEnd;
  bool open() {
    int fd[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies adddup2 makes as
    // 1 and 2 lack the flag and stay open there.
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    readEnd.reset(fd[0]);
    writeEnd.reset(fd[1]);
    return true;
  }
};
}  // namespace

ProcessResult runProgram(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) return result;
  Pipe out, err;
  if (!out.open() || !err.open()) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd.get(), 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never see end of file.
  out.writeEnd.reset();
  err.writeEnd.reset();
  if (rc != 0) {
    result.errors = "cannot run " + argv[0];
    return result;
  }
  pollfd fds[2] = {{out.readEnd.get(), POLLIN, 0}, {err.readEnd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so the finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace cardmaker
