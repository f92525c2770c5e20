// The installer version kept for component installs and records: the
// bundle's short version without its last component, then ".0".
#pragma once

#include <string>

namespace ostrand {

std::string installerVersion(const std::string& shortVersion);

// installerVersion() of the main bundle's "CFBundleShortVersionString";
// empty without a main bundle.
std::string bundleInstallerVersion();

}  // namespace ostrand
