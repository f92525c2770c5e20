// What the peer programs that drive the installer share (in tests, in the
// demo and by hand).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/AEDesc.h"
#include "platform/foundation/CommandLine.h"

namespace peers {

// A descriptor as JSON: {"type":"long","value":1}, lists as arrays of those.
nlohmann::json describe(const platform::AEDesc& desc);
// {"class":"Korv","id":"AuPr","sender":pid,"params":{keyword: descriptor}}
nlohmann::json describe(const platform::AppleEvent& event);
// One JSON line on standard output, flushed at once.
void printLine(const nlohmann::json& line);

// Starts the executable of an application bundle (or a plain executable) with
// arguments, in this program's environment plus the NAME=VALUE entries of
// extra_env; the pid, or nullopt with the reason on standard error.
std::optional<pid_t> launchApplication(const std::string& app, const std::vector<std::string>& args,
                                       const std::vector<std::string>& extra_env = {});

// Waits until pid listens for events; false when it ended or time ran out.
bool waitUntilListening(pid_t pid, std::chrono::milliseconds timeout);

// The exit status of an ended child as a shell gives it (128 + signal).
int shellStatus(int wait_status);

// Non-blocking: the shell status once pid has ended.
std::optional<int> reapIfEnded(pid_t pid);

// Ends a child this program launched and can no longer drive: asks it to
// terminate (SIGTERM), kills it when it is still there after a grace period,
// and collects it; its shell status.
int endLaunched(pid_t pid);

// Waits until the launched installer listens for events: nullopt once it
// does; otherwise the peer's exit status, after the {"ended":STATUS} line:
// the installer's own when it ended first, or 1 when it was still silent at
// the time limit and so was ended (an installer nobody can drive would wait
// for its parameters for ever).
std::optional<int> awaitListening(pid_t pid, std::chrono::seconds timeout);

// Runs the main run loop until the launched child has ended or something
// else (an event handler) ends the loop. What the child sent before it ended
// is handled first, then {"ended":STATUS} is printed. The child's status, or
// nullopt when the loop ended while the child still ran.
std::optional<int> runUntilEnded(pid_t pid);

// What an event or file-reference error means, for messages:
// "no such process (error -600)"; unknown numbers as "error N".
std::string eventErrorText(platform::OSErr err);

class Arguments;

// A whole number given as "--name VALUE"; nullopt, with the reason on
// standard error, when VALUE is not one.
std::optional<int32_t> integerArgument(const std::string& name, const std::string& text);

// --start-timeout SECONDS (a whole number above 0), or the default of 20 s;
// nullopt, with the reason on standard error, for anything else.
std::optional<std::chrono::seconds> startTimeout(const Arguments& args);

// A peer's command line, read by the shared conventions
// (platform/foundation/CommandLine.h): "--name VALUE" options and flags, and
// what follows "--", which the peers hand to the installer.
class Arguments {
 public:
  Arguments(int argc, char** argv, std::string program, std::string usage,
            const std::vector<std::string>& flags, const std::vector<std::string>& values);
  // Set when the program ends at once: 0 after --help or --version, 2 after
  // a usage error; what there was to say is printed.
  std::optional<int> exitStatus() const { return exit_; }
  bool flag(const std::string& name) const;
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& rest() const { return rest_; }
  // "PROGRAM: WHY" and the pointer to --help on standard error; 2.
  int usageError(const std::string& why) const;
  const std::string& program() const { return program_; }

 private:
  std::string program_;
  platform::ParsedCommandLine line_;
  std::vector<std::string> rest_;
  std::optional<int> exit_;
};

}  // namespace peers
