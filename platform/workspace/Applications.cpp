/*
 * Lists the current user's running application bundles, starts new ones and reports changes.
 * runningApplications is the single source: it scans /proc, keeps processes inside the system root
 * and lets applicationOf turn an executable path into a bundle's details. An observation compares
 * successive listings on a thread of its own, sharing a State with the object that owns it. Its
 * observer runs on that thread unless it was wrapped by onMainThread.
 */
#include "platform/workspace/Applications.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/auth/Spawn.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {
namespace {

constexpr const char* kExecutableFolder = "/Contents/MacOS/";

std::optional<std::string> executableOf(pid_t pid) {
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  // readlink does not terminate the text, so the returned count sets the length.
  return std::string(buffer, static_cast<size_t>(n));
}

std::optional<RunningApplication> applicationOf(pid_t pid, const std::string& executable) {
  // The last match picks the innermost bundle. "/Applications/A.app/Contents/MacOS/A" gives
  // "/Applications/A.app", while a program one folder deeper, such as "MacOS/tools/x", is not
  // taken for an application.
  size_t at = executable.rfind(kExecutableFolder);
  if (at == std::string::npos ||
      executable.find('/', at + std::strlen(kExecutableFolder)) != std::string::npos)
    return std::nullopt;
  std::string bundlePath = executable.substr(0, at);
  RunningApplication app;
  app.pid = pid;
  app.path = logicalPath(bundlePath);
  app.name = deletingPathExtension(lastPathComponent(bundlePath));
  // A folder that does not open as a bundle is still listed, under its file name and with empty
  // identifier and signature.
  if (auto bundle = Bundle::open(bundlePath)) {
    if (std::string name = bundle->infoString("CFBundleName"); !name.empty()) app.name = name;
    app.bundleIdentifier = bundle->identifier();
    app.signature = bundle->signature();
  }
  return app;
}

// The system root's real folder with a trailing separator, or empty for "/".
// A machine in a folder (the demo's, a test's) has no applications outside
// it: what other machines on the same system run is none of its business,
// and asking it to quit would end another machine's programs.
std::string applicationsFolderPrefix() {
  std::string root = systemRoot();
  if (root == "/") return {};
  // The links in /proc name resolved paths, so a root reached through a symbolic link would match
  // nothing without this. If it cannot be resolved, the root is used as given.
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (resolved) {
    root = resolved;
    std::free(resolved);
  }
  // The separator keeps the root "/tmp/a" from also matching programs in "/tmp/ab".
  return root == "/" ? std::string() : root + "/";
}

}  // namespace

PlistValue RunningApplication::info() const {
  PlistValue info;
  info.set(kApplicationNameKey, name);
  info.set(kApplicationPathKey, path);
  info.set(kApplicationBundleIdentifierKey, bundleIdentifier);
  info.set(kApplicationProcessIdentifierKey, static_cast<int64_t>(pid));
  info.set(kApplicationPSNHighKey, int64_t{0});
  info.set(kApplicationPSNLowKey, static_cast<int64_t>(pid));
  return info;
}

std::vector<RunningApplication> runningApplications() {
  std::vector<RunningApplication> apps;
  DIR* proc = ::opendir("/proc");
  if (!proc) return apps;
  const uid_t me = ::getuid();
  const std::string inside = applicationsFolderPrefix();
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    struct stat st {};
    // A process can end between the directory read and this call; it is then skipped like another
    // user's.
    if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != me) continue;
    auto executable = executableOf(static_cast<pid_t>(pid));
    // An empty prefix matches every path, which is how the root "/" applies no limit.
    if (!executable || !executable->starts_with(inside)) continue;
    if (auto app = applicationOf(static_cast<pid_t>(pid), *executable)) apps.push_back(std::move(*app));
  }
  ::closedir(proc);
  std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return apps;
}

std::vector<PlistValue> launchedApplications() {
  std::vector<PlistValue> list;
  for (const RunningApplication& app : runningApplications()) list.push_back(app.info());
  return list;
}

Result<pid_t> launchApplication(const std::string& logicalBundlePath) {
  auto bundle = Bundle::open(realPath(logicalBundlePath));
  if (!bundle) return Error{logicalBundlePath + " is not an application bundle"};
  std::string executable = bundle->executablePath();
  auto child = spawnProgram(executable, {}, SpawnOptions{});
  if (!child) return child.failure();
  // Someone has to collect the child's exit status, or it would remain as a zombie; callers
  // therefore must not wait for the pid themselves.
  reapInBackground(child->pid);
  return child->pid;
}

ApplicationObserver onMainThread(ApplicationObserver observer) {
  return [observer = std::move(observer)](ApplicationEvent event, const PlistValue& info) {
    // Copies the event and the dictionary into the queued work, because info is a reference that
    // need not outlive this call.
    RunLoop::main().performOnMainThread([observer, event, info] { observer(event, info); }, false);
  };
}

struct ApplicationObservation::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

ApplicationObservation::ApplicationObservation(ApplicationObserver observer, int intervalMs)
    : state_(std::make_shared<State>()) {
  auto state = state_;
  std::map<pid_t, RunningApplication> known;
  // The first listing is taken before the thread starts, so applications already running are not
  // announced as launched.
  for (auto& app : runningApplications()) known.emplace(app.pid, std::move(app));
  state_->thread = std::thread([state, observer = std::move(observer), known = std::move(known),
                                intervalMs]() mutable {
    std::unique_lock lock(state->mutex);
    // The wait answers the predicate: a timeout gives false and starts a round, and a set stop
    // flag ends the loop. An application that starts and ends between two rounds is not seen.
    while (!state->wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [&] { return state->stop; })) {
      // Scanning and calling the observer happen without the lock, so the destructor can set the
      // stop flag meanwhile.
      lock.unlock();
      std::map<pid_t, RunningApplication> now;
      for (auto& app : runningApplications()) now.emplace(app.pid, std::move(app));
      for (const auto& [pid, app] : known) {
        auto it = now.find(pid);
        // Process ids are reused: the same pid with another path is reported as one application
        // ending and, in the next loop, another starting.
        if (it == now.end() || it->second.path != app.path)
          observer(ApplicationEvent::DidTerminate, app.info());
      }
      for (const auto& [pid, app] : now) {
        auto it = known.find(pid);
        if (it == known.end() || it->second.path != app.path)
          observer(ApplicationEvent::DidLaunch, app.info());
      }
      known = std::move(now);
      lock.lock();
    }
  });
}

// Wakes the thread at once instead of letting the interval run out, then waits for a round in
// progress, including its observer calls. It must not run inside the observer, since a thread
// cannot join itself.
ApplicationObservation::~ApplicationObservation() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace platform
