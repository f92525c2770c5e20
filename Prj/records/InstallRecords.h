// The record operations of a run, of the pre-install run and of component
// mode: the installer log (InstallerLog.cpp), the auto-update log's entries
// and its save (AutoUpdateLog.cpp) and a component's per-application
// uninstall log (UnInstallLog.cpp). They work on the run's session (the
// installer log as loaded, the results, the install parameters), through the
// run's system services and item operations, and show a record's error
// through the windows' interface on the main thread; so they link no window
// code and the install thread calls them directly.
//
// An InstallRecords holds only references: the Controller makes one where it
// needs the records, the run keeps its own for the thread's lifetime.
#pragma once

#include <optional>
#include <string>

#include "Prj/engine/RunSession.h"
#include "Prj/engine/RunWindows.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

class SystemServices;
class ItemOperations;

class InstallRecords {
 public:
  InstallRecords(RunSession& session, SystemServices& services, ItemOperations& operations,
                 RunWindows& windows)
      : session_(session), sys_(services), ops_(operations), windows_(windows) {}

  // The installer log at the start of a run: _installLog refilled from the
  // file, and the working copies of its "Korvid Utilities", "ApplicationPath"
  // and "CCLInfo" (each empty when absent).
  struct InstallLogCopies {
    platform::PlistValue creators{platform::PlistValue::Array{}};
    platform::PlistValue aliases{platform::PlistValue::Dict{}};
    platform::PlistValue cclInfo{platform::PlistValue::Dict{}};
  };
  InstallLogCopies loadInstallerLog();
  int setupLogArray(platform::PlistValue& creators, platform::PlistValue& aliases,
                    const platform::PlistValue& item);
  void exportLog(const platform::PlistValue& creators, const platform::PlistValue& aliases,
                 const platform::PlistValue& cclDict, const std::optional<std::string>& defaultRegion,
                 const std::optional<std::string>& defaultCountry, platform::AuthorizationRef authRef,
                 const platform::AuthorizationRights* rights, platform::AuthorizationFlags flags);
  // Unlocks an existing log before it is replaced; false (after the dialog
  // "erm100" 9, not in pre-install mode) when it stays locked.
  bool unlockBeforeWriteToLog(const std::string& path, platform::AuthorizationRef authRef,
                              const platform::AuthorizationRights* rights,
                              platform::AuthorizationFlags flags);
  // One item's auto-update entry; runInstallerVersion is the version the
  // install run computed (empty outside a run).
  bool setAULog(const platform::PlistValue& item, const std::string& runInstallerVersion = {});
  // The end-of-run save of the auto-update log; false (after "erm100" 22)
  // when it could not be stored.
  bool saveAULog(platform::AuthorizationRef authRef, const platform::AuthorizationRights* rights,
                 platform::AuthorizationFlags flags);
  // Writes the component's per-application uninstall log; its path, or
  // nothing.
  std::optional<std::string> editingUnInstallLog(const platform::PlistValue& info);
  // "erm100" with a record's error number, on the main thread, waiting.
  void showRecordError(RunError error);

 private:
  RunSession& session_;
  SystemServices& sys_;
  ItemOperations& ops_;
  RunWindows& windows_;
};

}  // namespace ostrand
