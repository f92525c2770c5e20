// The read-me launchers a sub-item brings in its "SubItemReadMe" folder and
// the version rule that decides whether one replaces the installed copy.
// Paths are logical.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace ostrand {

inline constexpr const char* kReadMeLauncherIdentifier = "jp.co.korvid.Leafwick";

// The sub-item's read-me folder, relative to the disc root: the folder two
// levels above its "SubItem" joined with "SubItemReadMe".
std::string getSubItemReadMeFolderPath(const platform::PlistValue& subItem);
// The launcher bundle's "ReadMeVersion" from "ReadMeInfo.plist" in its
// resources; nothing for any other bundle or without a non-empty file.
std::optional<std::string> getReadMeVersion(const std::string& bundlePath);
// Whether the launcher at newPath is copied over the one at installedPath.
bool isReadMeInstall(const std::string& newPath, const std::string& installedPath);

}  // namespace ostrand
