// The pre-install item of "ACCInstall.plist": installed silently on a thread
// of its own before the main run, which starts afterwards in every case.
#include <thread>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/RecordsLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace ostrand {

namespace {

constexpr const char* kUtilitiesFolder = "/Applications/Korvid Utilities/";

}  // namespace

void Controller::accAndAppInstall(const std::string& accInstallPlistPath) {
  if (_accInstallThread.thread.joinable()) return;  // at most once per process
  _runState._notTerminate.store(1);                 // as for the main run (ControllerEngine.cpp)
  _accInstallThread.thread = std::thread([this, accInstallPlistPath] {
    accInstall(accInstallPlistPath);
    platform::RunLoop::main().performOnMainThread([this] { beginAppInstall(); }, false);
  });
}

void Controller::accInstall(const std::string& accInstallPlistPath) {
  // 1.
  _runState._isACCInstall = true;
  prepareItemOperations();
  ItemOperations& ops = itemOperations();
  InstallRecords records = this->records();
  ops.context().isACCInstall = true;
  AdminRights rights;
  const AuthorizationFlags flags = kInstallAuthorizationFlags;
  bool exportMark = false;
  InstallRecords::InstallLogCopies copies;
  // Held until the records below are written (Prj/records/RecordsLock.h).
  RecordsLock::Hold recordsLock;

  [&] {
    // 2.
    PlistValue acc = readDictionaryOrEmpty(accInstallPlistPath);
    RecordsLock::Options lockOptions;
    lockOptions.authRef = _authRef;
    lockOptions.services = &systemServices();
    auto hold = RecordsLock::acquire(lockOptions);
    if (!hold) {
      platform::logFormat(platform::LogLevel::Notice, "the pre-install item is not installed: %s",
                          hold.error());
      return;
    }
    recordsLock = std::move(*hold);
    // 3.
    copies = records.loadInstallerLog();
    // 4.
    if (!_authRef && platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults,
                                                   &_authRef) != platform::errAuthorizationSuccess) {
      _authRef = nullptr;
      return;
    }
    ops.context().authRef = _authRef;
    // 5.
    _runState._AUSaveFlag = false;
    // 6.
    if (AULogXML::sharedAULogXML().loadFromFile() != 1) return;
    // 7.
    const PlistValue* item = acc.get("0");
    if (!item || !item->isDict()) return;
    if (!ops.createDirectoryAtPathReflexively(kUtilitiesFolder, _authRef, &rights.set, flags,
                                              &_runState._errorCode, &_runState._interruptedReason)) {
      return;
    }
    // 8.
    PathList deletions = ops.getDeleteFilesBeforeInstall(*item);
    for (const std::string& p : ops.getDeleteFilesBeforeMainInstall(*item)) deletions.push_back(p);
    if (!deletions.empty()) {
      if (!ops.checkAndModifyAuthorizationInDelList(deletions, &rights.set, flags,
                                                    &_runState._interruptedReason)) {
        _runState._interruptedReason.store(kReasonLockNotFixed);
        return;
      }
      if (!ops.deleteFileOrFolderInDelList(deletions, &rights.set, flags, &_runState._errorCode)) {
        _runState._errorCode.store(kErrorDelete);
        return;
      }
    }
    // 9.
    PathList none;
    int result = 0;
    if (!ops.installMain(*item, accInstallPlistPath, &none, _authRef, &rights.set, flags, &result,
                         &_runState._restartMode, &_runState._errorCode, &_runState._interruptedReason)) {
      platform::logText(platform::LogLevel::Notice, "the pre-install item could not be installed");
      return;
    }
    ops.checkAndRegistLaunchService(*item);
    if (records.setupLogArray(copies.creators, copies.aliases, *item) != 0) return;
    if (!platform::isExactString(item->get("numberWithMainAppInstall"), "1")) return;
    exportMark = true;
    const PlistValue* support = item->get("SupportApp");
    if (support && platform::truthValue(support->get("SupportAutoUpdate"))) {
      (void)records.setAULog(*item);
      _runState._AUSaveFlag = true;
    }
  }();

  // 10, 11.
  if (_runState._AUSaveFlag && _runState._isAUSupportRegion)
    (void)records.saveAULog(_authRef, &rights.set, flags);
  if (exportMark) {
    records.exportLog(copies.creators, copies.aliases, copies.cclInfo, std::nullopt, std::nullopt, _authRef,
                      &rights.set, flags);
  }
  // 12. Nothing of a failure is reported, so no code of it may reach the
  // main run, whose end would show it as its own.
  _runState._errorCode.store(kErrorNone);
  ops.context().isACCInstall = false;
  _runState._isACCInstall = false;
}

}  // namespace ostrand
