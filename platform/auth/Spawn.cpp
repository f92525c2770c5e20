#include "platform/auth/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/auth/ToolTable.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

// Reads both streams until both are closed, so neither pipe fills up while we
// wait on the other.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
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
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return systemError("cannot start " + program, rc);

  SpawnedProcess child;
  child.pid = pid;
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
  if (pid <= 0) return;
  std::thread([pid] {
    discard(waitForProcess(pid),
            "nobody asks for the status: the wait only keeps the child from lingering as a zombie");
  }).detach();
}

Result<ToolRun> runProgram(const std::string& program, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.captureStdout = true;
  options.captureStderr = true;
  auto child = spawnProgram(program, args, options);
  if (!child) return child.failure();
  UniqueFd out(child->stdoutFd), err(child->stderrFd);
  ToolRun run;
  drain(out.get(), err.get(), run.output, run.errors);
  auto status = waitForProcess(child->pid);
  if (status && WIFEXITED(*status)) run.exitStatus = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) run.termSignal = WTERMSIG(*status);
  return run;
}

Result<ToolRun> runTool(std::string_view originalPath, const std::vector<std::string>& args) {
  auto program = toolProgram(originalPath);
  if (!program) return Error{"no program in the tool table for " + std::string(originalPath)};
  return runProgram(*program, args);
}

}  // namespace platform
