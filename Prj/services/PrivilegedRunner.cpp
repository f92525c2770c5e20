#include "Prj/services/PrivilegedRunner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace {

constexpr int kRunProgram = static_cast<int>(PrivilegedCode::RunProgram);
constexpr std::chrono::milliseconds kProgramStartPause{100};

// The Finder learns of changes by a notification on the original platform;
// file managers here watch the file system themselves, so there is nothing
// to send.
void noteFileSystemChanged(const std::string& /*logicalPath*/) {}

int16_t low16(platform::OSStatus status) {
  return static_cast<int16_t>(static_cast<uint32_t>(status) & 0xFFFFu);
}

// Which arguments of a code are paths, to be mapped through the system root.
bool isPathArgument(int code, size_t index, size_t count) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return index == count - 1;
    case 6:
    case 7:
    case 9:
    case 10:
      return index >= count - 2;
    case 8:
      return index == count - 1;
    default:
      return false;
  }
}

bool nothingThere(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether the tool acts on a link at the end of its path argument as the
// link itself (rm, chflags -h, chown -h, chgrp -h, the source of mv) or
// would follow it (chmod, mkdir, a destination of mv, cp or ditto, whatever
// cp and ditto read).
bool actsOnLinkItself(int code, size_t index, size_t count) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
      return true;
    case 6:
      return index == count - 2;
    default:
      return false;
  }
}

int16_t run(int code, const PrivilegedCommand& command, const std::string& p,
            platform::AuthorizationRef authorization) {
  std::vector<std::string> args;
  const std::string root = platform::systemRoot();
  for (size_t i = 0; i < command.args.size(); ++i) {
    if (!isPathArgument(code, i, command.args.size())) {
      args.push_back(command.args[i]);
      continue;
    }
    // Every path is checked here, whoever built it: inside the system root,
    // and no link on the way.
    std::string real = platform::realPath(command.args[i]);
    auto checked = platform::checkBeneath(root, real.empty() ? command.args[i] : real,
                                          actsOnLinkItself(code, i, command.args.size()), false);
    // A folder missing on the way, or a file where a folder should be,
    // holds no link to follow: the tool finds nothing there, and says so.
    if (!checked && !(nothingThere(checked.errorCode()) && !real.empty())) {
      platform::logFormat(platform::LogLevel::Error, "%s refused: %s", command.tool, checked.error());
      noteFileSystemChanged(p);
      return low16(platform::errAuthorizationInvalidSet);
    }
    args.push_back(std::move(real));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string tool = code == kRunProgram ? platform::realPath(command.tool) : command.tool;

  // A started program keeps the installer's output: a pipe nobody reads
  // would stall it once full, and closing it would kill it on its next write.
  FILE* pipe = nullptr;
  pid_t pid = -1;
  platform::OSStatus status = platform::AuthorizationExecuteWithPrivilegesPid(
      authorization, tool.c_str(), platform::kAuthorizationFlagDefaults, argv.data(),
      code == kRunProgram ? nullptr : &pipe, &pid);

  if (status == platform::errAuthorizationSuccess) {
    if (code == kRunProgram) {
      platform::reapInBackground(pid);
      std::this_thread::sleep_for(kProgramStartPause);
    } else {
      if (pipe) {
        // The first line (or the end of output) is what the wait is for; the
        // rest is drained too, so a tool that writes more is never cut off.
        char line[128];
        while (std::fgets(line, sizeof line, pipe)) {
        }
        std::fclose(pipe);
      }
      // The answer is the authorization's status, as the original gives it.
      platform::discard(platform::waitForProcess(pid),
                        "the tool's exit status is not part of the answer; this reaps it");
    }
  }
  noteFileSystemChanged(p);
  return low16(status);
}

}  // namespace

// Paths come from the disc: "--" ends the options before them, so that a
// name beginning with "-" is never taken for one. The fixes of owner, group
// and flags apply to a link itself, never to what it points to.
std::optional<PrivilegedCommand> privilegedCommand(int code, const std::string& p, const std::string& q) {
  switch (code) {
    case 0:
      return PrivilegedCommand{"/usr/bin/chflags", {"-h", "nouchg", "--", p}};
    case 1:
      return PrivilegedCommand{"/usr/sbin/chown", {"-h", platform::loggedInUserName(), "--", p}};
    case 2:
      return PrivilegedCommand{"/usr/bin/chgrp", {"-h", platform::administratorGroup(), "--", p}};
    case 3:
      return PrivilegedCommand{"/bin/chmod", {"775", "--", p}};
    case 4:
      return PrivilegedCommand{"/bin/rm", {"-rf", "--", p}};
    case 5:
      return PrivilegedCommand{p, {}};
    case 6:
      return PrivilegedCommand{"/bin/mv", {"-f", "--", p, q}};
    case 7:
      return PrivilegedCommand{"/usr/bin/ditto", {"-rsrc", "--", p, q}};
    case 8:
      return PrivilegedCommand{"/bin/mkdir", {"--", p}};
    case 9:
      return PrivilegedCommand{"/bin/cp", {"-f", "--", p, q}};
    case 10:
      return PrivilegedCommand{"/usr/bin/ditto", {"-x", "-k", "--rsrc", "--", p, q}};
    default:
      return std::nullopt;
  }
}

int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authorization,
                   int code) {
  auto command = privilegedCommand(code, p, q);
  if (!command) {
    noteFileSystemChanged(p);
    return low16(platform::errAuthorizationInvalidSet);
  }
  return run(code, *command, p, authorization);
}

int16_t cpCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authorization) {
  constexpr int kCopy = static_cast<int>(PrivilegedCode::Copy);
  return run(kCopy, *privilegedCommand(kCopy, p, q), p, authorization);
}
