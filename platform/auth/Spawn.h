// Starting programs without a shell. Every argument reaches the program as one
// argv entry exactly as given; file descriptors of ours never leak into the
// child (all are opened close-on-exec).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform {

struct SpawnOptions {
  bool captureStdout = false;   // otherwise inherited
  bool captureStderr = false;   // otherwise inherited
  bool stderrToStdout = false;  // with captureStdout: both streams into that one pipe
  bool stdinFromNull = true;
};

struct SpawnedProcess {
  pid_t pid = -1;
  int stdoutFd = -1;  // read ends, owned by the caller, when captured
  int stderrFd = -1;
};

// argv[0] is the program as given; args follow. Fails when the program cannot
// be started (missing, not executable): the error names it and errno's text.
Result<SpawnedProcess> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                                    const SpawnOptions& options);

// Waits for that one child; answers its wait status, or nothing on failure.
std::optional<int> waitForProcess(pid_t pid);

// Collects the child in the background, for programs started and left to run.
void reapInBackground(pid_t pid);

struct ToolRun {
  int exitStatus = -1;   // the exit code, or -1 when the child did not exit normally
  int termSignal = 0;    // the signal that ended it, when one did
  std::string output;    // standard output
  std::string errors;    // error output
  pid_t pid = -1;        // the child's, for what it may have left behind
  bool stopped = false;  // ended here because the stop check said so
};

// Asked about ten times a second while a tool runs; once it answers true the
// tool is sent SIGTERM and, if it is still there after the grace, SIGKILL,
// so that a stopped installer leaves no tool of its own running.
using StopCheck = std::function<bool()>;
inline constexpr std::chrono::milliseconds kStopGrace{2000};

// Reads the child's streams (either may be -1) until both are closed, then
// waits for it. The read ends are closed. Of each stream the first `keep`
// bytes are kept; the rest is read and dropped, so the child never stalls.
ToolRun collectChild(pid_t pid, int outFd, int errFd, const StopCheck& stop = {},
                     size_t keep = static_cast<size_t>(-1));

// Runs a tool of the tool table (by its original path) as the current user,
// collects both output streams and waits for it. Fails when the table has no
// such tool or it cannot be started.
Result<ToolRun> runTool(std::string_view originalPath, const std::vector<std::string>& args,
                        const StopCheck& stop = {});

// The same for a program given by its own path.
Result<ToolRun> runProgram(const std::string& program, const std::vector<std::string>& args,
                           const StopCheck& stop = {});

}  // namespace platform
