/*
 * Starts programs with posix_spawn, collects what they write and waits for them to end. runTool
 * turns an original path into a program through the tool table and hands it to runProgram, which
 * captures both streams with spawnProgram and gives the child and its read ends to collectChild.
 * Code that calls spawnProgram directly takes over those duties: closing the read ends and reaping
 * the child, by waitForProcess or reapInBackground. A child can be reaped just once, so these ways
 * of waiting must not be mixed for one pid.
 */
#include "platform/auth/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/auth/ToolTable.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

// O_CLOEXEC is set as the pipe is made, so a child started meanwhile by another thread cannot
// inherit a write end and hold back the reader's end of file.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

}  // namespace

Result<SpawnedProcess> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                                    const SpawnOptions& options) {
  UniqueFd outRead, outWrite, errRead, errWrite;
  if (options.captureStdout && !makePipe(outRead, outWrite))
    return systemError("cannot make a pipe for " + program, errno);
  if (options.captureStderr && !makePipe(errRead, errWrite))
    return systemError("cannot make a pipe for " + program, errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinFromNull) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate made by dup2 does not carry close-on-exec, so descriptor 1 survives the exec
  // while the pipe's own ends close in the child.
  if (options.captureStdout) posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  if (options.captureStderr) {
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  } else if (options.captureStdout && options.stderrToStdout) {
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 2);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so rc is what goes to
  // systemError.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return systemError("cannot start " + program, rc);

  SpawnedProcess child;
  child.pid = pid;
  // Just the read ends are handed on. The parent must keep no write end open, or reading would
  // never reach end of file.
  if (options.captureStdout) child.stdoutFd = outRead.release();
  if (options.captureStderr) child.stderrFd = errRead.release();
  return child;
}

std::optional<int> waitForProcess(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

void reapInBackground(pid_t pid) {
  // waitpid takes 0 or a negative pid as a group of children and could swallow the status of an
  // unrelated one.
  if (pid <= 0) return;
  std::thread([pid] {
    discard(waitForProcess(pid),
            "nobody asks for the status: the wait only keeps the child from lingering as a zombie");
  }).detach();
}

ToolRun collectChild(pid_t pid, int outFd, int errFd, const StopCheck& stop, size_t keep) {
  using Clock = std::chrono::steady_clock;
  ToolRun run;
  run.pid = pid;
  // Both streams are read until both are closed, so neither pipe fills up
  // while we wait on the other.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&run.output, &run.errors};
  // poll skips negative descriptors, so a stream that was not captured, or was finished and set to
  // -1 below, drops out.
  int open = (outFd >= 0) + (errFd >= 0);
  char buffer[4096];
  std::optional<Clock::time_point> killAt;
  bool killed = false;
  // Stops the child once the check says so: SIGTERM first, SIGKILL after
  // the grace. A child this process may not signal (one run as another user
  // through pkexec) is waited for to its end.
  auto stopNow = [&] {
    if (!stop || killed) return;
    if (!killAt) {
      if (!stop()) return;
      run.stopped = true;
      ::kill(pid, SIGTERM);
      killAt = Clock::now() + kStopGrace;
    } else if (Clock::now() >= *killAt) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  };
  const int timeout = stop ? 100 : -1;
  while (open > 0) {
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& sink = *sinks[i];
        // With keep at 5000, a first read of 4096 bytes is stored whole and a second adds 904;
        // later bytes are dropped.
        if (sink.size() < keep) sink.append(buffer, std::min(static_cast<size_t>(n), keep - sink.size()));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
    stopNow();
  }
  if (outFd >= 0) ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  // A child that closed its streams may still run: it is waited for, and
  // stopped the same way meanwhile.
  int status = 0;
  for (;;) {
    // With a stop check the wait must not block: 0 means the child still runs, so the loop sleeps
    // 20 ms and asks again.
    pid_t r = ::waitpid(pid, &status, stop ? WNOHANG : 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return run;
    if (r == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stopNow();
    }
  }
  // Exit code 3 gives exitStatus 3 and termSignal 0; death by SIGTERM leaves exitStatus at -1 and
  // sets termSignal to 15.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
  return run;
}

Result<ToolRun> runProgram(const std::string& program, const std::vector<std::string>& args,
                           const StopCheck& stop) {
  SpawnOptions options;
  options.captureStdout = true;
  options.captureStderr = true;
  auto child = spawnProgram(program, args, options);
  if (!child) return child.failure();
  return collectChild(child->pid, child->stdoutFd, child->stderrFd, stop);
}

Result<ToolRun> runTool(std::string_view originalPath, const std::vector<std::string>& args,
                        const StopCheck& stop) {
  auto program = toolProgram(originalPath);
  if (!program) return Error{"no program in the tool table for " + std::string(originalPath)};
  return runProgram(*program, args, stop);
}

}  // namespace platform
