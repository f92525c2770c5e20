// The installer log, "/Library/Preferences/com.korvid.ic_installer.plist": a
// property list of what the installer has recorded (signatures, file
// aliases, the area and online-service choices). Loaded whole at the start of
// a run, added to by each recorded item, written back whole at the end, with
// the keys we do not know kept as they were.
#include <sys/stat.h>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/records/InstallerLogRules.h"
#include "Prj/records/RecordFile.h"
#include "Prj/services/MITool.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

namespace {

bool recordExists(const std::string& logical) {
  struct stat st {};
  return ::lstat(platform::realPath(logical).c_str(), &st) == 0;
}

PlistValue copyOr(const PlistValue& log, const char* key, PlistValue empty) {
  const PlistValue* value = log.get(key);
  return value && value->kind() == empty.kind() ? *value : empty;
}

}  // namespace

Controller::InstallLogCopies Controller::loadInstallerLog() {
  InstallLogCopies copies;
  if (!recordExists(_INSTALLER_LOG_PATH)) return copies;
  auto log = platform::readPlistFile(platform::realPath(_INSTALLER_LOG_PATH));
  if (!log || !log->isDict()) {
    // Nothing of it is lost: the export keeps the unreadable file beside the
    // new one before it replaces it.
    platform::logText(platform::LogLevel::Warning, std::string(_INSTALLER_LOG_PATH) + " cannot be read: " +
                                                       (log ? "not a dictionary" : log.error()));
    _installLog = PlistValue(PlistValue::Dict{});
    _installLogUnreadable = true;
    return copies;
  }
  _installLog = std::move(*log);
  copies.creators = copyOr(_installLog, "Korvid Utilities", PlistValue(PlistValue::Array{}));
  copies.aliases = copyOr(_installLog, "ApplicationPath", PlistValue(PlistValue::Dict{}));
  copies.cclInfo = copyOr(_installLog, "CCLInfo", PlistValue(PlistValue::Dict{}));
  return copies;
}

int Controller::setupLogArray(PlistValue& creators, PlistValue& aliases, const PlistValue& item) {
  addRecordedItem(creators, aliases, item,
                  [](const std::string& path) { return MITool::sharedMITool().dataWithAliasHandle(path); });
  return 0;
}

bool Controller::unlockBeforeWriteToLog(const std::string& path, platform::AuthorizationRef authRef,
                                        const platform::AuthorizationRights* rights,
                                        platform::AuthorizationFlags flags) {
  if (!recordExists(path)) return true;
  if (itemOperations().checkAndModifyLockItem(path, authRef, rights, flags) &&
      systemServices().isNoLock(path)) {
    return true;
  }
  if (!_isACCInstall) showRecordError(9);
  return false;
}

void Controller::showRecordError(int code) {
  const std::string text = platform::format(SIResource::sharedSIResource().TRMString("erm100"), code);
  platform::RunLoop::main().performOnMainThread([this, text] { errorDialogShow(text); }, true);
}

void Controller::exportLog(const PlistValue& creators, const PlistValue& aliases, const PlistValue& cclDict,
                           const std::optional<std::string>& defaultRegion,
                           const std::optional<std::string>& defaultCountry,
                           platform::AuthorizationRef authRef, const platform::AuthorizationRights* rights,
                           platform::AuthorizationFlags flags) {
  bool installed = false;
  for (int result : _resultArray) installed = installed || result == 1 || result == 2;
  applyExport(_installLog, ExportValues{creators, aliases, cclDict, _ZEP_INSTALL != 0, _areaName, installed,
                                        defaultRegion, defaultCountry});
  auto text = platform::toXmlPlist(_installLog);
  if (!text) {
    platform::logText(platform::LogLevel::Error, "the installer log cannot be serialised: " + text.error());
    if (!_isACCInstall) showRecordError(10);
    return;
  }
  const std::string path = _INSTALLER_LOG_PATH;
  if (_installLogUnreadable && recordExists(path)) {
    auto kept = keepBesideAsUnreadable(path, RecordWrite{authRef, &systemServices()});
    if (!kept) {
      platform::logText(platform::LogLevel::Error,
                        "cannot keep the unreadable installer log aside: " + kept.error());
      if (!_isACCInstall) showRecordError(9);
      return;
    }
    platform::logText(platform::LogLevel::Warning, "the unreadable installer log was kept as " + *kept);
    _installLogUnreadable = false;
  }
  // A log that stays locked has been reported (error 9); the write below
  // then fails and says so too.
  (void)unlockBeforeWriteToLog(path, authRef, rights, flags);
  platform::Status put = replaceRecordFile(path, platform::Bytes(text->begin(), text->end()),
                                           RecordWrite{authRef, &systemServices()});
  if (!put) {
    platform::logText(platform::LogLevel::Warning, put.error());
    if (!_isACCInstall) showRecordError(10);
    return;
  }
  // Each command that fails is logged by the operation itself; the record
  // is written already.
  (void)itemOperations().checkAndModifyAuthorization(path, authRef, rights, flags);
  systemServices().changeGroup(path);
  systemServices().changePermission(path);
}

}  // namespace ostrand
