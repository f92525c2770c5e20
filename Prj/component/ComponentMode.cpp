// Component mode: the differential updater asks for one component of an
// installed application to be installed or removed. A component package is a
// folder holding a copy of the installer, one component info file and the
// component's items; an install moves the items into the parent
// application's folder and records them (per-application uninstall log, the
// uninstall log list, the auto-update log); an uninstall reads the records
// back and removes the items and the records. The mode shows nothing; run()
// answers the process's exit status, 200 (done) or 100 (refused or failed),
// and the Controller ends the application with it.
//
// The records name files to delete, and they live in folders an
// administrator group can rewrite: a recorded name is used only when it
// stays inside the component's folder, and the climb that removes emptied
// folders stops before the system's standard folders and at an application
// bundle.
#include "Prj/component/ComponentMode.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Prj/engine/ComponentPaths.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/SystemServices.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/InstallerLogRules.h"
#include "Prj/records/RecordFile.h"
#include "Prj/records/RecordsLock.h"
#include "Prj/records/UnInstallLogXML.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/DesktopEntries.h"

namespace ostrand {

using platform::LogLevel;
using platform::PlistValue;

namespace {

bool pathExists(const std::string& logical) {
  struct stat st {};
  return ::lstat(platform::realPath(logical).c_str(), &st) == 0;
}

bool isRegularFile(const std::string& logical) {
  struct stat st {};
  return ::stat(platform::realPath(logical).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of a folder in listing order (sorted, so that the choice of
// "the first" is the same on every file system); nothing when it cannot be
// listed.
std::optional<std::vector<std::string>> folderEntries(const std::string& logical) {
  DIR* dir = ::opendir(platform::realPath(logical).c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> stringsOf(const PlistValue* array) {
  std::vector<std::string> out;
  if (!array || !array->array()) return out;
  for (const PlistValue& value : *array->array()) {
    if (value.string()) out.push_back(*value.string());
  }
  return out;
}

// A recorded item name is used only when it names something inside its
// folder: relative, not empty, and no ".." that climbs out of it.
bool staysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth > 0;
}

// Folders the climb of removeEmptyDirectory never removes: the system root's
// top-level folders, "/Library" and its first-level folders, the home
// folder and its top-level folders, and an application bundle.
bool isStandardFolder(const std::string& folder) {
  const std::string parent = platform::deletingLastPathComponent(folder);
  if (parent == "/") return true;
  if (folder == "/Library" || parent == "/Library") return true;
  const std::string home = platform::standardizePath(platform::homeFolder());
  if (folder == home || parent == home) return true;
  return platform::pathExtension(folder) == "app";
}

// The folder that holds the running installer application: the package.
std::string packageFolder() {
  auto bundle = platform::Bundle::main();
  if (!bundle) return {};
  return platform::deletingLastPathComponent(platform::logicalPath(bundle->path()));
}

// The first property list file of the package, read as a dictionary.
std::optional<PlistValue> readComponentInfo(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  auto names = folderEntries(folder);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    const std::string path = platform::appendPathComponent(folder, name);
    if (platform::pathExtension(name) != "plist" || !isRegularFile(path)) continue;
    auto info = platform::readPlistFile(platform::realPath(path));
    if (!info || !info->isDict()) {
      platform::logFormat(LogLevel::Error, "component info file %s cannot be read", path);
      return std::nullopt;
    }
    return std::move(*info);
  }
  platform::logFormat(LogLevel::Error, "no component info file in %s", folder);
  return std::nullopt;
}

}  // namespace

int ComponentMode::run(const ComponentRequest& request) {
  // 1. The request, as the updater's event gave it.
  const std::string& parentName = request.parentName;
  const std::string& parentFolder = request.parentFolder;
  const std::string& uninstallName = request.uninstallName;

  // Every record below is loaded, changed and written back under the
  // records' lock, held until the request is done.
  RecordsLock::Options lockOptions;
  lockOptions.authRef = _authRef;
  lockOptions.services = &sys_;
  auto recordsLock = RecordsLock::acquire(lockOptions);
  if (!recordsLock) {
    platform::logFormat(LogLevel::Error, "component request refused: %s", recordsLock.error());
    return kComponentModeFailureStatus;
  }

  // 2. The area comes from the installer log, when there is one.
  if (pathExists(_INSTALLER_LOG_PATH)) {
    // Only the log itself (_installLog) is wanted here, not the copies it
    // hands back; one that cannot be read has no "Region" and is refused below.
    (void)records().loadInstallerLog();
    const PlistValue* region = session_.results._installLog.get("Region");
    if (!region || !region->string()) {
      platform::logText(LogLevel::Error, "component request refused: the installer log names no area");
      return kComponentModeFailureStatus;
    }
    session_.params._areaName = *region->string();
  }
  // 3. The auto-update log.
  AULogXML& auLog = AULogXML::sharedAULogXML();
  auLog.setSystemServices(&sys_);
  if (auLog.loadFromFile() != 1) {
    platform::logText(LogLevel::Error, "component request refused: the auto-update log cannot be read");
    return kComponentModeFailureStatus;
  }
  // 4. and 5. The operation asked for.
  bool done = false;
  if (parentName.empty()) {
    platform::logText(LogLevel::Error, "component request refused: no parent application name");
  } else if (!parentFolder.empty()) {
    done = install(parentName, parentFolder);
  } else if (!uninstallName.empty()) {
    done = uninstall(parentName, uninstallName);
  } else {
    platform::logText(LogLevel::Error, "component request refused: neither a folder nor a component name");
  }
  // A component may bring or take an application bundle: the menus follow.
  platform::syncDesktopEntries("/Applications");
  if (!done) return kComponentModeFailureStatus;
  // 6.
  session_.channel().noteReason(Reason::None);
  return kComponentModeSuccessStatus;
}

bool ComponentMode::install(const std::string& parentName, const std::string& parentDirPath) {
  auto fail = [](const char* why) {
    platform::logFormat(LogLevel::Error, "component install failed: %s", why);
    return false;
  };
  // 1. The component info file beside the installer.
  auto info = readComponentInfo(packageFolder());
  if (!info) return fail("no readable component info file beside the installer");
  for (const std::string& name : stringsOf(info->get("InstallItems"))) {
    // The same rule as the uninstall applies to these names later.
    if (!staysInside(name)) return fail("an item name leaves the package's folder");
  }
  // 2. The authorization and the rights of every privileged step.
  if (!_authRef && platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults,
                                                 &_authRef) != platform::errAuthorizationSuccess) {
    _authRef = nullptr;
    return fail("no authorization");
  }
  ops_.context().authRef = _authRef;
  AdminRights rights;
  const platform::AuthorizationFlags flags = kInstallAuthorizationFlags;
  ItemOperations& ops = ops_;

  // 3. and 4. The destination folder.
  const auto inApp = componentDestination(parentDirPath, info->stringFor("RelativePathFromApp"));
  if (!inApp) return fail("the component's folder is not inside the application's folder");
  const std::string& destination = *inApp;
  OperationCodes codes;
  if (!session_.noted(ops.createDirectoryAtPathReflexively(destination, _authRef, &rights.set, flags, &codes),
                      codes)) {
    return fail("the destination folder cannot be created");
  }
  // 5. to 9. The items and their uninstall records.
  if (!move(*info, destination)) return fail("the items cannot be moved");
  auto component = makeComponentInfoDict(*info, parentName, parentDirPath);
  if (!component) return fail("the component info file names no component");
  auto logPath = records().editingUnInstallLog(*component);
  if (!logPath) return fail("the per-application uninstall log cannot be written");
  UnInstallLogXML& list = UnInstallLogXML::sharedUnInstallLogXML();
  if (!session_.noted(ops.createDirectoryAtPathReflexively(list.getDestinationFolderPath(), _authRef,
                                                           &rights.set, flags, &codes),
                      codes)) {
    return fail("the uninstall log list's folder cannot be created");
  }
  if (!list.additionalUpdate(component->stringFor("AppName"), *logPath))
    return fail("the uninstall log list cannot be written");
  // 10. and 11. The auto-update entry, saved only for an automatic update of
  // a component that supports it.
  if (!records().setAULog(*component)) return fail("the auto-update entry is not complete");
  const PlistValue* support = component->get("SupportApp");
  session_.results._AUSaveFlag = support && platform::truthValue(support->get("SupportAutoUpdate"));
  if (!session_.results._AUSaveFlag || !isAutoUpdateMode_) return true;
  // 12. to 14. The old log is replaced whole by the save, never deleted
  // first: a failed save leaves it as it was.
  AULogXML& auLog = AULogXML::sharedAULogXML();
  if (auLog.saveToFile(_authRef) != 0) return fail("the auto-update log cannot be saved");
  sys_.changeGroup(auLog.path());
  sys_.changePermission(auLog.path());
  return true;
}

bool ComponentMode::move(const PlistValue& info, const std::string& destinationPath) {
  SystemServices& sys = sys_;
  const std::vector<std::string> names = stringsOf(info.get("InstallItems"));
  for (const std::string& name : names) {
    const std::string existing = platform::appendPathComponent(destinationPath, name);
    if (pathExists(existing) && !removeBeneathFolder(destinationPath, existing)) {
      platform::logFormat(LogLevel::Error, "%s cannot be replaced", existing);
      return false;
    }
  }
  const bool moved = sys.moveFiles(packageFolder(), destinationPath, names);
  // The fixes are for what was moved, never for the folder that took it.
  for (const std::string& name : names) {
    const std::string item = platform::appendPathComponent(destinationPath, name);
    sys.changeGroup(item);
    sys.changePermission(item);
  }
  return moved;
}

std::optional<PlistValue> ComponentMode::makeComponentInfoDict(const PlistValue& info,
                                                               const std::string& parentName,
                                                               const std::string& parentDirPath) {
  const std::string itemName = info.stringFor("ItemName");
  if (!info.isDict() || itemName.empty()) return std::nullopt;
  PlistValue dict = info;
  const auto inApp = componentDestination(parentDirPath, info.stringFor("RelativePathFromApp"));
  if (!inApp) return std::nullopt;
  const std::string& destination = *inApp;
  dict.set("AppName", itemName + "__for__" + parentName);
  dict.set("Copy Destination Folder", destination);
  dict.set("ParentInsFolder", parentDirPath);
  PlistValue installed(PlistValue::Array{});
  for (const std::string& name : stringsOf(info.get("InstallItems")))
    installed.append(platform::appendPathComponent(destination, name));
  dict.set("InstalledComponent", std::move(installed));
  return dict;
}

bool ComponentMode::uninstall(const std::string& parentName, const std::string& uninstallName) {
  SystemServices& sys = sys_;
  const std::string entry = uninstallName + "__for__" + parentName;
  UnInstallLogXML& list = UnInstallLogXML::sharedUnInstallLogXML();

  // 2. and 3. The items its per-application log names, and the log.
  auto logPath = list.getUninstallLogPath(entry);
  if (logPath && isOwnUninstallLog(*logPath, entry)) {
    auto log = platform::readPlistFile(platform::realPath(*logPath));
    const PlistValue* installed = log && log->isDict() ? log->get("Installed") : nullptr;
    if (installed && installed->array()) {
      const std::string folder = platform::deletingLastPathComponent(*logPath);
      for (const std::string& name : stringsOf(installed)) {
        if (!staysInside(name)) {
          platform::logFormat(LogLevel::Warning,
                              "uninstall of %s: recorded item \"%s\" is outside %s, left alone", entry, name,
                              folder);
          continue;
        }
        const std::string item = platform::appendPathComponent(folder, name);
        if (pathExists(item) && !removeBeneathFolder(folder, item)) {
          // The rest of the uninstall goes on: the records must not keep
          // naming a component the user asked to remove.
          platform::logFormat(LogLevel::Warning, "uninstall of %s: %s could not be removed", entry,
                              platform::realPath(item));
        }
      }
      if (!removeBeneathFolder(folder, *logPath)) {
        platform::logFormat(LogLevel::Warning, "uninstall of %s: its log %s could not be removed", entry,
                            platform::realPath(*logPath));
      }
      // What a killed writer of the log left beside it would keep the
      // folder from being removed.
      (void)removeRecordLeftovers(*logPath);
      removeEmptyDirectory(folder);
    }
  }
  // 4. to 6. The records.
  const bool listed = list.deleteUpdate(entry);
  AULogXML& auLog = AULogXML::sharedAULogXML();
  const bool hadEntry = auLog.deleteAppLocal(entry);
  int saved = -1;
  if (hadEntry) {
    // Replaced whole by the save; a failed save leaves the old log in place.
    saved = auLog.saveToFile(nullptr);
    if (saved == 0) {
      sys.changeGroup(auLog.path());
      sys.changePermission(auLog.path());
    }
  }
  if (!listed)
    platform::logFormat(LogLevel::Error, "uninstall of %s: the uninstall log list cannot be written", entry);
  if (!hadEntry) platform::logFormat(LogLevel::Error, "uninstall of %s: no auto-update entry", entry);
  if (hadEntry && saved != 0)
    platform::logFormat(LogLevel::Error, "uninstall of %s: the auto-update log cannot be saved", entry);
  return listed && hadEntry && saved == 0;
}

void ComponentMode::removeEmptyDirectory(const std::string& path) {
  SystemServices& sys = sys_;
  std::string folder = path;
  while (!folder.empty() && folder.front() == '/') {
    folder = platform::standardizePath(folder);
    if (folder == "/" || isStandardFolder(folder)) return;
    auto names = folderEntries(folder);
    if (names) {
      names->erase(std::remove(names->begin(), names->end(), ".DS_Store"), names->end());
      if (!names->empty()) return;
      const std::string finderInfo = platform::appendPathComponent(folder, ".DS_Store");
      if (pathExists(finderInfo) && !sys.removeItem(finderInfo)) {
        // The folder then stays: rmdir below refuses it.
        platform::logFormat(LogLevel::Warning, "%s could not be removed", platform::realPath(finderInfo));
      }
    }
    // Only an empty folder goes: one that could not be listed stays unless
    // it is empty by now. A folder that is not empty is where the climb
    // ends, as above; any other failure leaves it and is logged.
    const std::string real = platform::realPath(folder);
    if (::rmdir(real.c_str()) != 0 && errno != ENOENT) {
      if (errno != ENOTEMPTY && errno != EEXIST) {
        platform::logFormat(LogLevel::Warning, "the empty folder %s could not be removed: %s", real,
                            std::strerror(errno));
      }
      return;
    }
    folder = platform::deletingLastPathComponent(folder);
  }
}

}  // namespace ostrand
