// The installer log, "/Library/Preferences/com.korvid.ic_installer.plist": a
// property list of what the installer has recorded (signatures, file
// aliases, the area and online-service choices). Loaded whole at the start of
// a run, added to by each recorded item, written back whole at the end, with
// the keys we do not know kept as they were.
#include <sys/stat.h>

#include "Prj/engine/ItemOperations.h"
#include "Prj/records/InstallRecords.h"
#include "Prj/records/InstallerLogRules.h"
#include "Prj/records/RecordFile.h"
#include "Prj/services/MITool.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

namespace {

// lstat does not follow a link at the end of the path, so a dangling link still counts as an
// existing record.
bool recordExists(const std::string& logical) {
  struct stat st {};
  return ::lstat(platform::realPath(logical).c_str(), &st) == 0;
}

// The fallback also states the expected kind. If "CCLInfo" holds an array where a dictionary is
// expected, the empty dictionary is returned, and callers need not check the kind again.
PlistValue copyOr(const PlistValue& log, const char* key, PlistValue empty) {
  const PlistValue* value = log.get(key);
  return value && value->kind() == empty.kind() ? *value : empty;
}

}  // namespace

InstallRecords::InstallLogCopies InstallRecords::loadInstallerLog() {
  InstallLogCopies copies;
  // A missing log is not an error: the three copies come back empty and the session's _installLog
  // is left as it is.
  if (!recordExists(_INSTALLER_LOG_PATH)) return copies;
  auto log = platform::readPlistFile(platform::realPath(_INSTALLER_LOG_PATH));
  if (!log || !log->isDict()) {
    // Nothing of it is lost: the export keeps the unreadable file beside the
    // new one before it replaces it.
    platform::logText(platform::LogLevel::Warning, std::string(_INSTALLER_LOG_PATH) + " cannot be read: " +
                                                       (log ? "not a dictionary" : log.error()));
    // The empty dictionary gives the later export something valid to add to. The flag set with it
    // tells exportLog to move the old file aside first, so the two have to be set together.
    session_.results._installLog = PlistValue(PlistValue::Dict{});
    session_.results._installLogUnreadable = true;
    return copies;
  }
  session_.results._installLog = std::move(*log);
  // The log is moved into the session before these are taken from it. They are values of their
  // own, and exportLog takes such values as arguments to merge them into the log.
  copies.creators = copyOr(session_.results._installLog, "Korvid Utilities", PlistValue(PlistValue::Array{}));
  copies.aliases = copyOr(session_.results._installLog, "ApplicationPath", PlistValue(PlistValue::Dict{}));
  copies.cclInfo = copyOr(session_.results._installLog, "CCLInfo", PlistValue(PlistValue::Dict{}));
  return copies;
}

// The alias data comes through a function argument, so addRecordedItem does not have to call
// MITool itself. The result is 0 in every case.
int InstallRecords::setupLogArray(PlistValue& creators, PlistValue& aliases, const PlistValue& item) {
  addRecordedItem(creators, aliases, item,
                  [](const std::string& path) { return MITool::sharedMITool().dataWithAliasHandle(path); });
  return 0;
}

bool InstallRecords::unlockBeforeWriteToLog(const std::string& path, platform::AuthorizationRef authRef,
                                            const platform::AuthorizationRights* rights,
                                            platform::AuthorizationFlags flags) {
  // A log that does not exist yet has nothing to unlock, so a first write goes straight on.
  if (!recordExists(path)) return true;
  // Both have to hold: the unlocking operation succeeds, and a separate query then finds no lock.
  // The query is not made if the operation fails.
  if (ops_.checkAndModifyLockItem(path, authRef, rights, flags) && sys_.isNoLock(path)) {
    return true;
  }
  if (!session_.params._isACCInstall) showRecordError(RunError::InstallerLogLocked);
  return false;
}

void InstallRecords::showRecordError(RunError error) {
  const std::string text =
      platform::format(SIResource::sharedSIResource().TRMString("erm100"), number(error));
  RunWindows& windows = windows_;
  // The text is captured by value and the windows by a local reference, so the block does not need
  // this object. The last argument makes the calling thread wait until the block has run on the
  // main thread.
  platform::RunLoop::main().performOnMainThread([&windows, text] { windows.errorDialogShow(text); }, true);
}

void InstallRecords::exportLog(const PlistValue& creators, const PlistValue& aliases,
                               const PlistValue& cclDict, const std::optional<std::string>& defaultRegion,
                               const std::optional<std::string>& defaultCountry,
                               platform::AuthorizationRef authRef,
                               const platform::AuthorizationRights* rights,
                               platform::AuthorizationFlags flags) {
  bool installed = false;
  // Results 1 and 2 count as an installed item, and one of them is enough: {0, 3, 2} gives true,
  // while {0, 3} or an empty array gives false.
  for (int result : session_.results._resultArray) installed = installed || result == 1 || result == 2;
  applyExport(session_.results._installLog,
              ExportValues{creators, aliases, cclDict, session_.params._ZEP_INSTALL != 0,
                           session_.params._areaName, installed, defaultRegion, defaultCountry});
  // The text is made before anything on disk is touched, so a log that cannot be serialised leaves
  // the old file in place.
  auto text = platform::toXmlPlist(session_.results._installLog);
  if (!text) {
    platform::logText(platform::LogLevel::Error, "the installer log cannot be serialised: " + text.error());
    if (!session_.params._isACCInstall) showRecordError(RunError::InstallerLogWrite);
    return;
  }
  const std::string path = _INSTALLER_LOG_PATH;
  // The file is looked for again because it may have gone since the load. If it cannot be kept
  // aside, the export stops here, since the replacement below would destroy its content.
  if (session_.results._installLogUnreadable && recordExists(path)) {
    auto kept = keepBesideAsUnreadable(path, RecordWrite{authRef, &sys_});
    if (!kept) {
      platform::logText(platform::LogLevel::Error,
                        "cannot keep the unreadable installer log aside: " + kept.error());
      if (!session_.params._isACCInstall) showRecordError(RunError::InstallerLogLocked);
      return;
    }
    platform::logText(platform::LogLevel::Warning, "the unreadable installer log was kept as " + *kept);
    // Cleared once the old file is aside, so that a further export in this session does not move
    // the newly written log away as unreadable.
    session_.results._installLogUnreadable = false;
  }
  platform::discard(unlockBeforeWriteToLog(path, authRef, rights, flags),
                    "a log that stays locked was reported (error 9) and fails the write below");
  // The list is written whole, with the values merged in by applyExport. On failure the steps
  // below are skipped, so they run only for a log that was stored.
  platform::Status put =
      replaceRecordFile(path, platform::Bytes(text->begin(), text->end()), RecordWrite{authRef, &sys_});
  if (!put) {
    platform::logText(platform::LogLevel::Warning, put.error());
    if (!session_.params._isACCInstall) showRecordError(RunError::InstallerLogWrite);
    return;
  }
  platform::discard(ops_.checkAndModifyAuthorization(path, authRef, rights, flags),
                    "each failed command is logged by the operation; the record is written already");
  // Group and permissions come last because the file they apply to is the new one.
  sys_.changeGroup(path);
  sys_.changePermission(path);
}

}  // namespace ostrand
