/*
 * Turns "3.2.1" into "3.2.0" and "3.2" into "3.0"; a version without a dot keeps its whole text,
 * so "3" gives "3.0" too.
 */
#include "Prj/services/InstallerVersion.h"

#include "platform/foundation/Bundle.h"

namespace ostrand {

std::string installerVersion(const std::string& shortVersion) {
  size_t dot = shortVersion.rfind('.');
  std::string head = dot == std::string::npos ? shortVersion : shortVersion.substr(0, dot);
  return head + ".0";
}

std::string bundleInstallerVersion() {
  auto bundle = platform::Bundle::main();
  return bundle ? installerVersion(bundle->infoString("CFBundleShortVersionString")) : std::string();
}

}  // namespace ostrand
