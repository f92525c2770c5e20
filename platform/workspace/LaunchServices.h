// Our stand-in for Launch Services' application registry: which application
// bundles the system knows, by path, with their identifier, signature, name
// and version, kept in the user's preference domain
// "com.korvid.LaunchServices" (key "Applications", one dictionary per
// bundle). Peers use it to find an application by identifier or signature.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace platform {

inline constexpr const char* kLaunchServicesDomain = "com.korvid.LaunchServices";

// Registers (or, with force, refreshes) the bundle at the logical path.
// False when the path is no bundle or the registry cannot be written.
bool registerApplication(const std::string& logicalBundlePath, bool force = true);

// The registered bundle's logical path, if any; the newest registration wins.
std::optional<std::string> applicationForBundleIdentifier(const std::string& identifier);
std::optional<std::string> applicationForSignature(const std::string& signature);

}  // namespace platform
