// The per-application uninstall log of a component: a property list in the
// component's destination folder naming that folder and the items installed
// into it.
#include <filesystem>

#include "Prj/engine/SystemServices.h"
#include "Prj/records/InstallRecords.h"
#include "Prj/records/RecordFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

std::optional<std::string> InstallRecords::editingUnInstallLog(const PlistValue& info) {
  const std::string folder = info.stringFor("Copy Destination Folder");
  const std::string name = info.stringFor("AppName");
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const std::string path = platform::appendPathComponent(folder, name + ".UnInstallLog.plist");
  SystemServices& sys = sys_;

  const PlistValue* items = info.get("InstallItems");
  if (!items || items->count() == 0) {
    // Nothing is installed there any more: the old log goes, none is written.
    if (std::error_code ec; std::filesystem::exists(platform::realPath(path), ec) && !sys.removeItem(path)) {
      // A stale log only names items that are gone: the uninstall still works.
      platform::logFormat(platform::LogLevel::Warning, "the old uninstall log %s could not be removed",
                          platform::realPath(path));
    }
    return std::nullopt;
  }
  PlistValue log(PlistValue::Dict{{"Target", folder}, {"Installed", *items}});
  auto text = platform::toXmlPlist(log);
  if (!text) return std::nullopt;
  platform::Status put = replaceRecordFile(path, platform::Bytes(text->begin(), text->end()));
  if (!put) {
    platform::logText(platform::LogLevel::Warning, put.error());
    return std::nullopt;
  }
  sys.changeGroup(path);
  sys.changePermission(path);
  return path;
}

}  // namespace ostrand
