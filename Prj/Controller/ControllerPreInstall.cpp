// The pre-install item of "ACCInstall.plist": installed silently on a thread
// of its own before the main run, which starts afterwards in every case.
#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/RecordsLock.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace ostrand {

namespace {

constexpr const char* kUtilitiesFolder = "/Applications/Korvid Utilities/";

}  // namespace

// The work goes to the session's pre-install thread. The main run is posted to the main thread
// only after accInstall has returned, whatever became of the item, so by then the pre-install
// flags are reset and the records' lock is released.
void Controller::accAndAppInstall(const std::string& accInstallPlistPath) {
  // Set before the thread is started: while it holds, the timer of watchStopSignals leaves a stop
  // signal alone instead of ending the process in the middle of the pre-install.
  _session.flags().setQuitRefused(true);  // as for the main run (ControllerEngine.cpp)
  // The path is captured by value, because the thread may still need it after the caller's string
  // is gone.
  auto body = [this, accInstallPlistPath] {
    accInstall(accInstallPlistPath);
    platform::RunLoop::main().performOnMainThread([this] { beginAppInstall(); }, false);
  };
  platform::discard(_session.startPreInstall(std::move(body)),
                    "at most once per process: a second start is refused by the session");
}

void Controller::accInstall(const std::string& accInstallPlistPath) {
  // 1.
  _session.params._isACCInstall = true;
  prepareItemOperations();
  ItemOperations& ops = itemOperations();
  InstallRecords records = this->records();
  ops.context().isACCInstall = true;
  AdminRights rights;
  const AuthorizationFlags flags = kInstallAuthorizationFlags;
  // What the operations report is noted as the run's own steps do; step 12
  // clears the error again.
  auto noted = [this](bool done, const OperationCodes& codes) { return _session.noted(done, codes); };
  // Becomes true only for an item that was installed, was entered by setupLogArray and carries
  // "numberWithMainAppInstall" as "1"; after any earlier return nothing is exported.
  bool exportMark = false;
  InstallRecords::InstallLogCopies copies;
  // Held until the records below are written (Prj/records/RecordsLock.h).
  RecordsLock::Hold recordsLock;

  // Steps 2 to 9 sit in a lambda so that an early return skips only the rest of them: the save,
  // the export and the resetting of the flags below are still reached.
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
    // Moved into the outer variable, since a hold local to the lambda would release the lock
    // before saveAULog and exportLog run.
    recordsLock = std::move(*hold);
    // 3.
    copies = records.loadInstallerLog();
    // 4.
    if (!_authRef && platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults,
                                                   &_authRef) != platform::errAuthorizationSuccess) {
      // A failed creation must leave a null reference, so that a later test of _authRef tries
      // again.
      _authRef = nullptr;
      return;
    }
    // The context gets the reference only now, as it may have been created just above.
    ops.context().authRef = _authRef;
    // 5.
    _session.results._AUSaveFlag = false;
    // 6.
    if (AULogXML::sharedAULogXML().loadFromFile() != 1) return;
    // 7.
    const PlistValue* item = acc.get("0");
    if (!item || !item->isDict()) return;
    OperationCodes codes;
    if (!noted(ops.createDirectoryAtPathReflexively(kUtilitiesFolder, _authRef, &rights.set, flags, &codes),
               codes)) {
      return;
    }
    // 8.
    PathList deletions = ops.getDeleteFilesBeforeInstall(*item);
    // Both delete lists are joined and handled as one: two paths from the first and one from the
    // second give three, with the first list's paths in front.
    for (const std::string& p : ops.getDeleteFilesBeforeMainInstall(*item)) deletions.push_back(p);
    if (!deletions.empty()) {
      // Access is settled for the whole list before the delete step begins, so a failure here
      // returns with that step not started.
      if (!noted(ops.checkAndModifyAuthorizationInDelList(deletions, &rights.set, flags, &codes), codes)) {
        _session.channel().noteReason(Reason::LockNotFixed);
        return;
      }
      if (!noted(ops.deleteFileOrFolderInDelList(deletions, &rights.set, flags, &codes), codes)) {
        _session.channel().noteError(RunError::Delete);
        return;
      }
    }
    // 9.
    PathList none;
    int result = 0;
    OperationCodes mainCodes;
    if (!noted(ops.installMain(*item, accInstallPlistPath, &none, _authRef, &rights.set, flags, &result,
                               &mainCodes),
               mainCodes)) {
      platform::logText(platform::LogLevel::Notice, "the pre-install item could not be installed");
      return;
    }
    ops.checkAndRegistLaunchService(*item);
    if (records.setupLogArray(copies.creators, copies.aliases, *item) != 0) return;
    // Without "1" the item stays installed, but it gets neither an auto-update entry nor an
    // export.
    if (!platform::isExactString(item->get("numberWithMainAppInstall"), "1")) return;
    exportMark = true;
    const PlistValue* support = item->get("SupportApp");
    if (support && platform::truthValue(support->get("SupportAutoUpdate"))) {
      platform::discard(records.setAULog(*item), "an incomplete entry is logged by setAULog itself");
      // Step 5 cleared this flag, so the save below runs only if this line was reached, and then
      // only where _isAUSupportRegion holds too.
      _session.results._AUSaveFlag = true;
    }
  }();

  // 10, 11.
  if (_session.results._AUSaveFlag && _session.params._isAUSupportRegion)
    platform::discard(records.saveAULog(_authRef, &rights.set, flags),
                      "a failed save is shown by saveAULog itself");
  if (exportMark) {
    records.exportLog(copies.creators, copies.aliases, copies.cclInfo, std::nullopt, std::nullopt, _authRef,
                      &rights.set, flags);
  }
  // 12. Nothing of a failure is reported, so no code of it may reach the
  // main run, whose end would show it as its own.
  _session.channel().clearError();
  ops.context().isACCInstall = false;
  _session.params._isACCInstall = false;
}

}  // namespace ostrand
