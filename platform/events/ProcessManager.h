// The Process Manager: a process serial number is (0, pid). A process's
// launcher is its parent; its signature is the CFBundleSignature of the
// bundle whose Contents/MacOS holds the executable it runs ('????' when it
// runs no bundle, as for any program that declares no creator code).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/events/AEDesc.h"

namespace platform {

inline constexpr OSType kUnknownSignature = fourCharCode("????");

struct ProcessInfoRec {
  ProcessSerialNumber processNumber;
  ProcessSerialNumber processLauncher;
  OSType processSignature = kUnknownSignature;
  std::string processName;
  std::string processAppPath;  // the bundle folder, or the executable
  std::string executable;
};

OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// procNotFound when no such process runs.
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
OSErr GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid);
OSErr GetProcessForPID(pid_t pid, ProcessSerialNumber* psn);

inline constexpr uint32_t kSetFrontProcessFrontWindowOnly = 1;
OSErr SetFrontProcess(const ProcessSerialNumber* psn);
OSErr SetFrontProcessWithOptions(const ProcessSerialNumber* psn, uint32_t options);

// The window system's part: the user-interface layer tells us how to bring
// this process forward. Other processes have no windows we could move;
// asking for them succeeds when they run.
struct ProcessPresentation {
  std::function<void()> bringToFront;
};
void setProcessPresentation(ProcessPresentation presentation);

// The bundle folder "X.app" an executable ".../X.app/Contents/MacOS/x" lies
// in, or empty.
std::string bundlePathOfExecutable(const std::string& executable);

}  // namespace platform
