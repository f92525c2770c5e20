// Runs a program under the fault-injection library (tests/support/faults):
// the library preloaded, the fault variables added to this process's
// environment, and its error output collected.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testsupport {

struct FaultRun {
  int exitStatus = -1;  // -1 when it did not end normally
  std::string errors;
};

// Empty only when the pipe or the spawn fails. Otherwise it blocks until the error output ends and
// the program has exited.
inline std::optional<FaultRun> runUnderFaults(const std::string& shim, const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::map<std::string, std::string>& faults) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // Split at the first equals sign, so a value may contain more of them: "A=b=c" gives A the
    // value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // These replace inherited variables of the same name, and the preload set next replaces both.
  for (const auto& [k, v] : faults) env[k] = v;
  env["LD_PRELOAD"] = shim;
  // In the sanitizer builds the library comes before the sanitizer's run-time.
  std::string asan = env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : "";
  env["ASAN_OPTIONS"] = asan + "verify_asan_link_order=0";
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers lead into the strings of entries, which must not change or go away before the
  // spawn.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copy made on standard
  // error does not carry the flag and stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return std::nullopt;
  }
  FaultRun run;
  char buffer[4096];
  // Reading comes before waiting, since a program that filled the pipe would block and never exit.
  // The end is seen only because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.errors.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal keeps the -1.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

}  // namespace testsupport
