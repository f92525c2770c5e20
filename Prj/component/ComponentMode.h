// Component mode: the differential updater's request to install or remove
// one component of an installed application, carried out on the main
// thread with the run's session, services and operations. It links no window
// code: the Controller takes the request from the updater's event, calls
// run() and ends the application with the status it answers.
#pragma once

#include <optional>
#include <string>

#include "Prj/engine/RunSession.h"
#include "Prj/engine/RunWindows.h"
#include "Prj/records/InstallRecords.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

class SystemServices;
class ItemOperations;

// The exit statuses of component mode.
inline constexpr int kComponentModeSuccessStatus = 200;
inline constexpr int kComponentModeFailureStatus = 100;

// What the updater asked for: the parent application's name, and either the
// folder to install into (parentFolder) or the component to remove
// (uninstallName).
struct ComponentRequest {
  std::string parentName;
  std::string parentFolder;
  std::string uninstallName;
};

class ComponentMode {
 public:
  // autoUpdate: started for an automatic update, which alone saves the
  // auto-update log after an install. The windows show a record's error.
  ComponentMode(RunSession& session, SystemServices& services, ItemOperations& operations,
                RunWindows& windows, bool autoUpdate)
      : session_(session),
        sys_(services),
        ops_(operations),
        windows_(windows),
        isAutoUpdateMode_(autoUpdate) {}

  // Carries the request out: kComponentModeSuccessStatus when done,
  // kComponentModeFailureStatus when refused or failed.
  int run(const ComponentRequest& request);

  // The two operations answer whether they were carried out.
  bool install(const std::string& parentName, const std::string& parentDirPath);
  bool uninstall(const std::string& parentName, const std::string& uninstallName);
  bool move(const platform::PlistValue& info, const std::string& destinationPath);
  std::optional<platform::PlistValue> makeComponentInfoDict(const platform::PlistValue& info,
                                                            const std::string& parentName,
                                                            const std::string& parentDirPath);
  // Removes the folder and its emptied parents, stopping before the
  // system's standard folders and at an application bundle.
  void removeEmptyDirectory(const std::string& path);

 private:
  InstallRecords records() { return InstallRecords(session_, sys_, ops_, windows_); }

  RunSession& session_;
  SystemServices& sys_;
  ItemOperations& ops_;
  RunWindows& windows_;
  bool isAutoUpdateMode_;
};

}  // namespace ostrand
