/*
 * Locates a sub-item's read-me launchers, reads the version out of a launcher bundle, and compares
 * the offered version with the installed one to decide whether to copy.
 */
#include "Prj/engine/ReadMeLaunchers.h"

#include "Prj/engine/FileState.h"
#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

std::string getSubItemReadMeFolderPath(const platform::PlistValue& subItem) {
  // "Extras/A/A.zip" becomes "Extras/A", then "Extras", and the result is "Extras/SubItemReadMe".
  std::string extras =
      platform::deletingLastPathComponent(platform::deletingLastPathComponent(subItem.stringFor("SubItem")));
  return platform::appendPathComponent(extras, "SubItemReadMe");
}

std::optional<std::string> getReadMeVersion(const std::string& bundlePath) {
  std::shared_ptr<platform::Bundle> bundle = platform::Bundle::open(platform::realPath(bundlePath));
  if (!bundle || bundle->identifier() != kReadMeLauncherIdentifier) return std::nullopt;
  auto info = platform::readPlistFile(bundle->resourcePath() + "/ReadMeInfo.plist");
  if (!info || !info->isDict() || info->count() == 0) return std::nullopt;
  const platform::PlistValue* version = info->get("ReadMeVersion");
  if (!version || !version->string()) return std::nullopt;
  return *version->string();
}

bool isReadMeInstall(const std::string& newPath, const std::string& installedPath) {
  std::optional<std::string> installed;
  if (itemExists(installedPath)) installed = getReadMeVersion(installedPath);
  std::optional<std::string> offered = getReadMeVersion(newPath);
  // The order of the tests matters. An installed copy without a readable version is replaced even
  // when the offered one has none either; a versioned copy never gives way to an unversioned one.
  if (!installed || installed->empty()) return true;
  if (!offered) return false;
  return MIGetInfo::sharedMIGetInfo().numberWithCompareVersion(*offered, *installed) == 1;
}

}  // namespace ostrand
