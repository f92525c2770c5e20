// The installer's own system services: each call goes to the layer that does
// its job (the authorization layer, the privileged runner, MITool and
// MIGetInfo, the workspace's file operations).
//
// Launching: an application bundle is opened by running its executable, a
// desktop entry through GIO, a program file directly; the did-launch
// notification is posted when it has started and the did-terminate
// notification when it has ended, both on the main thread. Anything else is
// a document, opened with its default application.
// The program is watched as our own child rather than by sampling the
// process list, so that one that ends at once is never missed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Prj/engine/StopSignals.h"
#include "Prj/engine/SystemServices.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/MITool.h"
#include "Prj/services/PrivilegedRunner.h"
#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/events/Gestalt.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Layout.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/DocumentOpening.h"
#include "platform/workspace/FileOperations.h"

namespace ostrand {

namespace fs = std::filesystem;
using platform::PlistValue;
using platform::realPath;

namespace {

constexpr std::chrono::milliseconds kTerminationGrace{200};
constexpr size_t kKeptToolOutput = 16 * 1024;

// What a privileged tool started here (not through the runner) reads and
// writes: inside the system root, no link on the way or at the end.
bool privilegedPathsAllowed(std::initializer_list<std::string> logical) {
  for (const std::string& path : logical) {
    auto checked = platform::checkBeneath(platform::systemRoot(), realPath(path), false, false);
    if (!checked) {
      platform::logFormat(platform::LogLevel::Error, "privileged step refused: %s", checked.error());
      return false;
    }
  }
  return true;
}

MITool& tool() { return MITool::sharedMITool(); }

class PlatformServices : public SystemServices {
 public:
  platform::OSStatus copyRights(platform::AuthorizationRef authRef,
                                const platform::AuthorizationRights* rights,
                                platform::AuthorizationFlags flags) override {
    platform::AuthorizationRights* granted = nullptr;
    platform::OSStatus status = platform::AuthorizationCopyRights(authRef, rights, nullptr, flags, &granted);
    if (granted) platform::AuthorizationFreeItemSet(granted);
    return status;
  }

  int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authRef,
                     PrivilegedCode code) override {
    return ::exeCommand(p, q, authRef, code);
  }

  bool extractWithPrivileges(const std::string& archive, const std::string& folder,
                             platform::AuthorizationRef authRef, uint64_t maxBytes) override {
    if (!privilegedPathsAllowed({archive, folder})) return false;
    std::vector<std::string> args = MITool::extractArguments(archive, folder, maxBytes);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    FILE* pipe = nullptr;
    pid_t pid = -1;
    if (platform::OSStatus started = platform::AuthorizationExecuteWithPrivilegesAndErrors(
            authRef, "/usr/bin/ditto", platform::kAuthorizationFlagDefaults, argv.data(), &pipe, &pid);
        started != platform::errAuthorizationSuccess) {
      platform::logFormat(platform::LogLevel::Warning, "the privileged extraction of %s could not start (%d)",
                          archive, static_cast<int>(started));
      return false;
    }
    // Everything is read, so the tool never stalls on a full pipe; only the
    // first part is kept for the log. A stop signal ends the tool half-way.
    int fd = -1;
    if (pipe) {
      fd = ::fcntl(::fileno(pipe), F_DUPFD_CLOEXEC, 0);
      std::fclose(pipe);
    }
    platform::ToolRun run = platform::collectChild(
        pid, fd, -1, [] { return stopSignal() != 0; }, kKeptToolOutput);
    const std::string& said = run.output;
    if (run.stopped) {
      // The process waited for may be the authorization helper rather than
      // the tool, so every hidden part below the folder goes: no other
      // extraction runs while this installer holds the records' lock.
      MITool::removeUnfinishedParts(folder, -1);
      platform::logFormat(platform::LogLevel::Notice, "the privileged extraction of %s was stopped", archive);
      return false;
    }
    if (run.exitStatus == 0) return true;
    platform::logFormat(platform::LogLevel::Warning, "the privileged extraction of %s into %s failed: %s%s%s",
                        archive, folder, MITool::endingText(run), said.empty() ? "" : ": ", said);
    return false;
  }

  int32_t systemVersion() override {
    int32_t version = 0;
    return platform::Gestalt(platform::gestaltSystemVersion, &version) == platform::noErr ? version : 0;
  }

  // Both act beneath the system root and never through a link: a link on
  // the way refuses the step, a link at the end is removed as itself.
  bool removeItem(const std::string& path) override {
    auto removed = platform::removeBeneath(platform::systemRoot(), realPath(path));
    if (!removed && removed.errorCode() != EACCES && removed.errorCode() != EPERM)
      platform::logFormat(platform::LogLevel::Error, "removing %s refused: %s", path, removed.error());
    return removed.ok();
  }

  bool createFolder(const std::string& path, unsigned mode) override {
    const std::string root = platform::systemRoot();
    const std::string real = realPath(path);
    auto resolved = platform::resolveBeneath(root, real);
    if (!resolved) {
      platform::logFormat(platform::LogLevel::Error, "making %s refused: %s", path, resolved.error());
      return false;
    }
    if (::mkdirat(resolved->parent.get(), resolved->name.c_str(), static_cast<mode_t>(mode)) != 0)
      return false;
    // The mode is meant as given, whatever the process's mask.
    return platform::chmodBeneath(root, real, static_cast<mode_t>(mode)).ok();
  }

  bool copyFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    return platform::workspaceCopy(from, to, names);
  }
  bool moveFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    return platform::workspaceMove(from, to, names);
  }
  bool recycleFiles(const std::string& folder, const std::vector<std::string>& names) override {
    return platform::workspaceRecycle(folder, names);
  }

  void changeGroup(const std::string& path) override { tool().changeGroup(path); }
  void changePermission(const std::string& path) override { tool().changePermission(path); }

  std::string extractFile(const std::string& archive, const std::string& folder, uint64_t maxBytes) override {
    return tool().extractFile(archive, folder, maxBytes);
  }
  bool isNoLock(const std::string& path) override { return tool().isNoLock(path); }
  bool isWritable(const std::string& path) override { return tool().isWritable(path); }
  std::vector<std::string> lockItemArray(const std::string& path) override {
    return tool().lockItemArray(path);
  }
  void LSRegister(const std::string& path) override { tool().LSRegister(path); }
  void writeToColorPreferences(const std::string& fileName, platform::AuthorizationRef authRef) override {
    tool().writeToColorPreferences(fileName, authRef);
  }
  bool boolWithDockItem(const std::string& path) override { return tool().boolWithDockItem(path); }
  void registerItemInDock(const std::string& path) override { tool().registerItemInDock(path); }
  void removeDockIconCache() override { tool().removeDockIconCache(); }
  void dockReLaunch() override { tool().dockReLaunch(); }
  void registerItemInImageCapture(const std::string& path) override {
    tool().registerItemInImageCapture(path);
  }
  void createSymbolicLink(const std::string& target, const std::string& linkPath) override {
    tool().createSymbolicLink(target, linkPath);
  }

  uint64_t freeSizeValue() override {
    if (auto figure = platform::settings().string("OSTRAND_FREE_SPACE"))
      return std::strtoull(figure->c_str(), nullptr, 10);
    return tool().freeSizeValue();
  }

  int quitHoldfast() override { return tool().quitHoldfast(); }

  bool isAlreadyBooted(const std::string& name) override {
    return MIGetInfo::sharedMIGetInfo().isAlreadyBooted(name);
  }
  bool compareModificationDate(const std::string& first, const std::string& second) override {
    return MIGetInfo::sharedMIGetInfo().compareModificationDate(first, second);
  }

  std::vector<std::string> mountedVolumes() override {
    std::vector<std::string> volumes;
    std::error_code ec;
    // Under the linux layout the volumes are in the desktop's mount folders.
    for (const std::string& folder : platform::realVolumeFolders()) {
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) volumes.push_back("/Volumes/" + it->path().filename().string());
      }
      ec.clear();
    }
    std::sort(volumes.begin(), volumes.end());
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    return volumes;
  }

  // As a double-click: an application bundle or a desktop entry is
  // launched and a program file started, both watched for their end; any
  // other file or folder is opened with its default application (or the
  // setting OSTRAND_OPEN_COMMAND), which gives nothing to watch.
  bool openPath(const std::string& path) override {
    std::string real = realPath(path);
    std::string extension = platform::pathExtension(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code ec;
    pid_t pid = 0;
    if (extension == "app" && fs::is_directory(real, ec)) {
      auto bundle = platform::Bundle::open(real);
      if (!bundle) return false;
      auto started = start(bundle->executablePath());
      if (!started) return false;
      pid = *started;
    } else if (extension == "desktop" && fs::is_regular_file(real, ec)) {
      auto launched = platform::launchDesktopEntry(real);
      if (!launched) return false;
      pid = static_cast<pid_t>(*launched);
    } else if (isProgramFile(real)) {
      auto started = start(real);
      if (!started) return false;
      pid = *started;
    } else {
      return platform::openFile(real);
    }
    if (pid > 0) watch(path, pid);
    return true;
  }

  void endLaunchedProgram(const std::string& path) override {
    using Clock = std::chrono::steady_clock;
    const auto killAt = Clock::now() + platform::kStopGrace;
    bool killed = false;
    for (int signal = SIGTERM;; signal = 0) {
      {
        // The watch takes a program off the list before it collects it, so
        // a pid found here is still the program's own.
        std::lock_guard<std::mutex> lock(notices_->mutex);
        auto it = notices_->running.find(path);
        if (it == notices_->running.end()) return;
        if (!killed && Clock::now() >= killAt) {
          signal = SIGKILL;
          killed = true;
        } else if (killed && Clock::now() >= killAt + platform::kStopGrace) {
          return;  // not even SIGKILL ended it: nothing more to do from here
        }
        if (signal != 0) ::kill(it->second, signal);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void setApplicationObserver(ApplicationObserver observer) override {
    std::lock_guard<std::mutex> lock(notices_->mutex);
    notices_->observer = std::move(observer);
  }

  ~PlatformServices() override {
    std::lock_guard<std::mutex> lock(notices_->mutex);
    notices_->open = false;
  }

 private:
  // The launch notices: their observer, and whether posts are still taken.
  struct Notices {
    std::mutex mutex;
    bool open = true;
    ApplicationObserver observer;
    // The watched programs still running, by the path they were launched
    // from.
    std::map<std::string, pid_t> running;
  };

  static void post(const std::shared_ptr<Notices>& notices, const std::string& name, const PlistValue& info) {
    std::lock_guard<std::mutex> lock(notices->mutex);
    if (!notices->open) return;
    platform::RunLoop::main().performOnMainThread(
        [notices, name, info] {
          ApplicationObserver observer;
          {
            std::lock_guard<std::mutex> lock(notices->mutex);
            observer = notices->observer;
          }
          if (observer) observer(name, info);
        },
        false);
  }

  static std::optional<pid_t> start(const std::string& executable) {
    auto child = platform::spawnProgram(executable, {}, platform::SpawnOptions{});
    if (!child) {
      platform::logText(platform::LogLevel::Notice, child.error());
      return std::nullopt;
    }
    return child->pid;
  }

  // A program is an executable file the system can run as one: a binary or
  // a script with its interpreter line. A document that merely carries the
  // execute bits (as everything on some discs does) is no program.
  static bool isProgramFile(const std::string& real) {
    std::error_code ec;
    if (!fs::is_regular_file(real, ec) || ::access(real.c_str(), X_OK) != 0) return false;
    char head[4] = {};
    FILE* file = std::fopen(real.c_str(), "rb");
    if (file == nullptr) return false;
    size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return (n >= 4 && std::memcmp(head,
                                  "\x7f"
                                  "ELF",
                                  4) == 0) ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
  }

  // Posts the did-launch notification now and the did-terminate one when the
  // child has ended.
  void watch(const std::string& path, pid_t pid) {
    PlistValue info(PlistValue::Dict{{"NSApplicationPath", path},
                                     {"NSApplicationProcessIdentifier", static_cast<int64_t>(pid)},
                                     {"NSApplicationProcessSerialNumberHigh", 0},
                                     {"NSApplicationProcessSerialNumberLow", static_cast<int64_t>(pid)}});
    {
      std::lock_guard<std::mutex> lock(notices_->mutex);
      notices_->running[path] = pid;
    }
    post(notices_, "NSWorkspaceDidLaunchApplicationNotification", info);
    // The watch outlives nothing it uses: it holds the notices, which stop
    // taking posts when the services go at the end of the process.
    std::thread([notices = notices_, path, pid, info] {
      // Only the end matters here: the notification carries no status. The
      // program is taken off the list before it is collected, so its pid
      // cannot be another's by the time it is signalled from the list.
      siginfo_t ended{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      {
        std::lock_guard<std::mutex> lock(notices->mutex);
        if (auto it = notices->running.find(path); it != notices->running.end() && it->second == pid)
          notices->running.erase(it);
      }
      platform::discard(platform::waitForProcess(pid), "the program was seen to end above");
      // Events the program sent just before it ended are still on their way
      // through the listener; they are given the time to be dispatched
      // first, as they would be on a system that queues them at sending.
      std::this_thread::sleep_for(kTerminationGrace);
      post(notices, "NSWorkspaceDidTerminateApplicationNotification", info);
    }).detach();
  }

  std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
};

}  // namespace

SystemServices& defaultSystemServices() {
  static PlatformServices services;
  return services;
}

}  // namespace ostrand
