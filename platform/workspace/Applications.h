// Launched applications: the running application bundles of the current user,
// starting one, and the did-launch / did-terminate notifications.
//
// An application is a process of ours whose executable lies in a bundle's
// "Contents/MacOS" folder inside the system root; its information carries the original platform's
// keys: "NSApplicationName" (CFBundleName, else the bundle's file name without
// ".app"), "NSApplicationPath" (the bundle's logical path),
// "NSApplicationBundleIdentifier", "NSApplicationProcessIdentifier", and the
// process serial number (0, pid) as "NSApplicationProcessSerialNumberHigh" and
// "NSApplicationProcessSerialNumberLow".
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/foundation/Result.h"

namespace platform {

inline constexpr const char* kApplicationNameKey = "NSApplicationName";
inline constexpr const char* kApplicationPathKey = "NSApplicationPath";
inline constexpr const char* kApplicationBundleIdentifierKey = "NSApplicationBundleIdentifier";
inline constexpr const char* kApplicationProcessIdentifierKey = "NSApplicationProcessIdentifier";
inline constexpr const char* kApplicationPSNHighKey = "NSApplicationProcessSerialNumberHigh";
inline constexpr const char* kApplicationPSNLowKey = "NSApplicationProcessSerialNumberLow";

struct RunningApplication {
  pid_t pid = 0;
  std::string name;
  std::string path;  // logical bundle path
  std::string bundleIdentifier;
  std::string signature;  // CFBundleSignature
  PlistValue info() const;
};

// The running applications, by process id.
std::vector<RunningApplication> runningApplications();

// The same as dictionaries with the keys above (the workspace's list of
// launched applications).
std::vector<PlistValue> launchedApplications();

// Starts the bundle's executable as a new process of the current user, with
// no arguments. The process is collected when it ends; answers its pid.
Result<pid_t> launchApplication(const std::string& logicalBundlePath);

enum class ApplicationEvent { DidLaunch, DidTerminate };
using ApplicationObserver = std::function<void(ApplicationEvent, const PlistValue& info)>;

// While an observation lives, observer is called for every application that
// starts or ends (seen by polling the process list every interval). Calls
// come from a thread of the observation, one at a time; an observer that
// needs the main thread hands the work to the main run loop.
// Wraps an observer so that its calls run on the main run loop, as the
// original's workspace notification centre delivers them.
ApplicationObserver onMainThread(ApplicationObserver observer);

class ApplicationObservation {
 public:
  explicit ApplicationObservation(ApplicationObserver observer, int intervalMs = 100);
  ~ApplicationObservation();
  ApplicationObservation(const ApplicationObservation&) = delete;
  ApplicationObservation& operator=(const ApplicationObservation&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
