/*
 * Maps process serial numbers to pids and describes or activates the process behind them. A serial
 * number is simply the pid in the low half with a zero high half, so no table is kept, and
 * GetProcessPID is where the other calls that take one validate it. Information is gathered afresh
 * from /proc, the executable path and the bundle around it. The one piece of shared state is the
 * presentation record, guarded by its mutex.
 */
#include "platform/events/ProcessManager.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/events/ProcessRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileIO.h"

namespace platform {
namespace {

// Signal 0 only tests for existence, and EPERM means the process exists but may not be signalled.
// Zero and negative pids are excluded because kill would address process groups.
bool running(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The parent pid from /proc/<pid>/stat. The command name may hold spaces and
// parentheses, so the fields are counted from the last ')'.
std::optional<pid_t> parentOf(pid_t pid) {
  auto text = readTextFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!text) return std::nullopt;
  auto close = text->rfind(')');
  if (close == std::string::npos || close + 4 >= text->size()) return std::nullopt;
  // After ") " come the state (one character), a space, then the parent pid.
  const char* p = text->c_str() + close + 4;
  char* end = nullptr;
  long ppid = std::strtol(p, &end, 10);
  if (end == p) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

std::mutex presentation_mutex;
// Hold presentation_mutex while using the returned reference.
ProcessPresentation& presentation() {
  static ProcessPresentation p;
  return p;
}

}  // namespace

// "/Apps/X.app/Contents/MacOS/X" gives "/Apps/X.app". With nested bundles the last marker wins, so
// the innermost is returned. An executable in a subfolder of MacOS gives an empty string.
std::string bundlePathOfExecutable(const std::string& executable) {
  const std::string marker = "/Contents/MacOS/";
  auto at = executable.rfind(marker);
  if (at == std::string::npos || at == 0) return {};
  if (executable.find('/', at + marker.size()) != std::string::npos) return {};
  return executable.substr(0, at);
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
  if (!psn) return paramErr;
  *psn = {0, static_cast<uint32_t>(getpid())};
  return noErr;
}

OSErr GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid) {
  if (!psn || !pid || psn->highLongOfPSN != 0) return paramErr;
  auto p = static_cast<pid_t>(psn->lowLongOfPSN);
  if (!running(p)) return procNotFound;
  *pid = p;
  return noErr;
}

OSErr GetProcessForPID(pid_t pid, ProcessSerialNumber* psn) {
  if (!psn) return paramErr;
  if (!running(pid)) return procNotFound;
  *psn = {0, static_cast<uint32_t>(pid)};
  return noErr;
}

// A null psn is refused inside GetProcessPID, before it is dereferenced here. The record is built
// locally, so info is untouched on failure.
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
  if (!info) return paramErr;
  pid_t pid = 0;
  if (OSErr err = GetProcessPID(psn, &pid); err != noErr) return err;
  auto parent = parentOf(pid);
  if (!parent) return procNotFound;
  ProcessInfoRec rec;
  rec.processNumber = *psn;
  rec.processLauncher = {0, static_cast<uint32_t>(*parent)};
  rec.executable = executableOf(pid);
  rec.processAppPath = rec.executable;
  // Without a slash, rfind returns npos and npos + 1 wraps to 0, so the whole string becomes the
  // name.
  rec.processName = rec.executable.substr(rec.executable.rfind('/') + 1);
  if (auto path = bundlePathOfExecutable(rec.executable); !path.empty()) {
    rec.processAppPath = path;
    if (auto bundle = Bundle::open(path)) {
      if (auto sig = parseFourCharCode(bundle->signature())) rec.processSignature = *sig;
      // A non-empty bundle name takes precedence over the executable's file name set above.
      if (auto name = bundle->infoString("CFBundleName"); !name.empty()) rec.processName = name;
    }
  }
  *info = std::move(rec);
  return noErr;
}

// The callback runs only when psn names the calling process; another running process just yields
// noErr.
OSErr SetFrontProcessWithOptions(const ProcessSerialNumber* psn, uint32_t /*options*/) {
  pid_t pid = 0;
  if (OSErr err = GetProcessPID(psn, &pid); err != noErr) return err;
  if (pid == getpid()) {
    std::function<void()> front;
    {
      // The callback is copied under the lock and called after its release, so it may itself call
      // setProcessPresentation without deadlocking.
      std::lock_guard lock(presentation_mutex);
      front = presentation().bringToFront;
    }
    if (front) front();
  }
  return noErr;
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) { return SetFrontProcessWithOptions(psn, 0); }

// Replaces the whole record, so a callback left empty in p clears the earlier one.
void setProcessPresentation(ProcessPresentation p) {
  std::lock_guard lock(presentation_mutex);
  presentation() = std::move(p);
}

}  // namespace platform
