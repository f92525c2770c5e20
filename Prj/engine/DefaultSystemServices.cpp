// The installer's own system services: each call goes to the layer that does
// its job here (the authorization layer, the privileged runner, the tool
// table, the file manager, the event manager), or, where the layer has no
// such operation, to the nearest equivalent on this platform.
//
// Launching: an application bundle is opened by running its executable; the
// did-launch notification is posted when it has started and the
// did-terminate notification when it has ended, both on the main thread.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "Prj/engine/SystemServices.h"
#include "Prj/services/PrivilegedRunner.h"
#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/Gestalt.h"
#include "platform/events/ProcessManager.h"
#include "platform/events/ProcessRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/FileFlags.h"

namespace ostrand {

namespace fs = std::filesystem;
using platform::PlistValue;
using platform::realPath;

namespace {

constexpr const char* kHoldfastIdentifier = "com.korvid.Trellis.Holdfast";
constexpr std::chrono::milliseconds kTerminationGrace{200};

// The nearest existing folder at or above a real path.
std::string nearestExisting(std::string real) {
  std::error_code ec;
  while (!real.empty() && !fs::exists(real, ec)) real = fs::path(real).parent_path().string();
  return real.empty() ? "/" : real;
}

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
                     int code) override {
    return ::exeCommand(p, q, authRef, code);
  }

  bool extractWithPrivileges(const std::string& archive, const std::string& folder,
                             platform::AuthorizationRef authRef) override {
    std::string a = realPath(archive), f = realPath(folder);
    std::string x = "-x", k = "-k", r = "--rsrc";
    char* argv[] = {x.data(), k.data(), r.data(), a.data(), f.data(), nullptr};
    FILE* pipe = nullptr;
    pid_t pid = -1;
    if (platform::AuthorizationExecuteWithPrivilegesPid(authRef, "/usr/bin/ditto",
                                                        platform::kAuthorizationFlagDefaults, argv, &pipe,
                                                        &pid) != platform::errAuthorizationSuccess) {
      return false;
    }
    if (pipe) {
      char line[256];
      while (std::fgets(line, sizeof line, pipe)) {
      }
      std::fclose(pipe);
    }
    auto status = platform::waitForProcess(pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

  int32_t systemVersion() override {
    int32_t version = 0;
    return platform::Gestalt(platform::gestaltSystemVersion, &version) == platform::noErr ? version : 0;
  }

  bool removeItem(const std::string& path) override {
    std::error_code ec;
    fs::remove_all(realPath(path), ec);
    return !ec;
  }

  bool createFolder(const std::string& path, unsigned mode) override {
    std::string real = realPath(path);
    if (::mkdir(real.c_str(), static_cast<mode_t>(mode)) != 0) return false;
    // The mode is meant as given, whatever the process's mask.
    return ::chmod(real.c_str(), static_cast<mode_t>(mode)) == 0;
  }

  bool copyFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    std::error_code ec;
    for (const std::string& name : names) {
      fs::copy(realPath(from) + "/" + name, realPath(to) + "/" + name,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                   fs::copy_options::overwrite_existing,
               ec);
      if (ec) {
        platform::logFormat(platform::LogLevel::Notice, "copy of %s/%s failed: %s", from, name, ec.message());
        return false;
      }
    }
    return true;
  }

  bool moveFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    for (const std::string& name : names) {
      if (!moveOne(realPath(from) + "/" + name, realPath(to) + "/" + name)) return false;
    }
    return true;
  }

  bool recycleFiles(const std::string& folder, const std::vector<std::string>& names) override {
    std::string trash = realPath(platform::homeFolder()) + "/.Trash";
    std::error_code ec;
    fs::create_directories(trash, ec);
    for (const std::string& name : names) {
      std::string target = trash + "/" + name;
      for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = trash + "/" + name + "_" + std::to_string(n);
      if (!moveOne(realPath(folder) + "/" + name, target)) return false;
    }
    return true;
  }

  void changeGroup(const std::string& path) override {
    (void)platform::runTool("/usr/bin/chgrp", {"-R", platform::administratorGroup(), realPath(path)});
  }
  void changePermission(const std::string& path) override {
    (void)platform::runTool("/bin/chmod", {"-R", "775", realPath(path)});
  }

  std::string extractFile(const std::string& archive, const std::string& folder) override {
    auto run =
        platform::runTool("/usr/bin/ditto", {"-x", "-k", "--rsrc", realPath(archive), realPath(folder)});
    if (!run) return run.error() + "\n";
    return run->errors;
  }

  bool isNoLock(const std::string& path) override { return !platform::isLocked(realPath(path)); }
  bool isWritable(const std::string& path) override { return ::access(realPath(path).c_str(), W_OK) == 0; }

  std::vector<std::string> lockItemArray(const std::string& path) override {
    std::vector<std::string> locked;
    std::string root = realPath(path);
    if (platform::isLocked(root)) locked.push_back(path);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) return locked;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (platform::isLocked(it->path().string()))
        locked.push_back(platform::logicalPath(it->path().string()));
    }
    return locked;
  }

  // This platform keeps no application database to register with.
  void LSRegister(const std::string&) override {}
  // The image browser's colour preferences, the Dock and Image Capture have
  // no counterpart the installer could write here yet.
  void writeToColorPreferences(const std::string&, platform::AuthorizationRef) override {}
  bool boolWithDockItem(const std::string&) override { return true; }
  void registerItemInDock(const std::string&) override {}
  void removeDockIconCache() override {}
  void dockReLaunch() override {}
  void registerItemInImageCapture(const std::string&) override {}

  void createSymbolicLink(const std::string& target, const std::string& linkPath) override {
    std::error_code ec;
    fs::create_directories(fs::path(realPath(linkPath)).parent_path(), ec);
    fs::create_symlink(realPath(target), realPath(linkPath), ec);
  }

  uint64_t freeSizeValue() override {
    if (auto figure = platform::settings().string("OSTRAND_FREE_SPACE"))
      return std::strtoull(figure->c_str(), nullptr, 10);
    struct statvfs st {};
    if (::statvfs(nearestExisting(realPath("/Applications")).c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  }

  int quitHoldfast() override {
    platform::OSErr err = platform::noErr;
    for (int attempt = 0; attempt < 10; ++attempt) {
      platform::AppleEvent quit =
          platform::AECreateAppleEvent(platform::kCoreEventClass, platform::kAEQuitApplication,
                                       platform::AEDesc::fromBundleID(kHoldfastIdentifier));
      err = platform::AESend(quit);
      if (err == platform::noErr) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return err;
  }

  bool isAlreadyBooted(const std::string& name) override {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    const uid_t me = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0 || pid == ::getpid()) continue;
      struct stat st {};
      if (::stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 || st.st_uid != me) continue;
      std::string executable = platform::executableOf(pid);
      std::string bundle = platform::bundlePathOfExecutable(executable);
      if (!bundle.empty() && platform::deletingPathExtension(platform::lastPathComponent(bundle)) == name) {
        found = true;
        break;
      }
    }
    ::closedir(proc);
    return found;
  }

  bool compareModificationDate(const std::string& first, const std::string& second) override {
    std::error_code ec1, ec2;
    auto a = fs::last_write_time(realPath(first), ec1);
    if (ec1) return false;
    auto b = fs::last_write_time(realPath(second), ec2);
    return ec2 || a > b;
  }

  std::vector<std::string> mountedVolumes() override {
    std::vector<std::string> volumes;
    std::error_code ec;
    for (fs::directory_iterator it(realPath("/Volumes"), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec)) volumes.push_back("/Volumes/" + it->path().filename().string());
    }
    std::sort(volumes.begin(), volumes.end());
    return volumes;
  }

  bool openPath(const std::string& path) override {
    std::string real = realPath(path);
    std::string executable = real;
    if (platform::pathExtension(path) == "app") {
      auto bundle = platform::Bundle::open(real);
      if (!bundle) return false;
      executable = bundle->executablePath();
    }
    auto child = platform::spawnProgram(executable, {}, platform::SpawnOptions{});
    if (!child) {
      platform::logText(platform::LogLevel::Notice, child.error());
      return false;
    }
    pid_t pid = child->pid;
    PlistValue info(PlistValue::Dict{{"NSApplicationPath", path},
                                     {"NSApplicationProcessIdentifier", static_cast<int64_t>(pid)},
                                     {"NSApplicationProcessSerialNumberHigh", 0},
                                     {"NSApplicationProcessSerialNumberLow", static_cast<int64_t>(pid)}});
    post(notices_, "NSWorkspaceDidLaunchApplicationNotification", info);
    // The watch outlives nothing it uses: it holds the notices, which stop
    // taking posts when the services go at the end of the process.
    std::thread([notices = notices_, pid, info] {
      (void)platform::waitForProcess(pid);
      // Events the program sent just before it ended are still on their way
      // through the listener; they are given the time to be dispatched
      // first, as they would be on a system that queues them at sending.
      std::this_thread::sleep_for(kTerminationGrace);
      post(notices, "NSWorkspaceDidTerminateApplicationNotification", info);
    }).detach();
    return true;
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
  static bool moveOne(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Across volumes: copy, then remove the original.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return false;
    fs::remove_all(from, ec);
    return !ec;
  }

  // The launch notices: their observer, and whether posts are still taken.
  struct Notices {
    std::mutex mutex;
    bool open = true;
    ApplicationObserver observer;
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

  std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
};

}  // namespace

SystemServices& defaultSystemServices() {
  static PlatformServices services;
  return services;
}

}  // namespace ostrand
