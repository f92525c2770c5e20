// Starting programs without a shell. Every argument reaches the program as one
// argv entry exactly as given; file descriptors of ours never leak into the
// child (all are opened close-on-exec).
#pragma once

#include <sys/types.h>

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
  int exitStatus = -1;  // the exit code, or -1 when the child did not exit normally
  int termSignal = 0;   // the signal that ended it, when one did
  std::string output;   // standard output
  std::string errors;   // error output
};

// Runs a tool of the tool table (by its original path) as the current user,
// collects both output streams and waits for it. Fails when the table has no
// such tool or it cannot be started.
Result<ToolRun> runTool(std::string_view originalPath, const std::vector<std::string>& args);

// The same for a program given by its own path.
Result<ToolRun> runProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
