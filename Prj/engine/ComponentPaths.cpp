/*
 * Decides which paths component mode may touch, first by comparing them as text and then by asking
 * the disk. Both checks refuse through a local lambda that logs the reason, so the caller learns
 * only that the answer is no. Paths arrive in logical form and pass through realPath just before
 * the disk is involved, while componentDestination still returns the logical path.
 */
#include "Prj/engine/ComponentPaths.h"

#include <sys/stat.h>

#include "platform/foundation/Beneath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::LogLevel;

namespace {

bool isBelowOrSame(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  // The slash after the prefix keeps siblings out: below "/Apps/Foo", "/Apps/Foo/x" passes but
  // "/Apps/Foobar" does not. The folder "/" already ends in its slash.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

}  // namespace

std::optional<std::string> componentDestination(const std::string& parentFolder,
                                                const std::string& relativeFromApp) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    platform::logFormat(LogLevel::Error, "component folder \"%s\" of %s refused: %s", relativeFromApp,
                        parentFolder, why);
    return std::nullopt;
  };
  if (parentFolder.empty() || parentFolder.front() != '/')
    return refuse("the application's folder is not absolute");
  const std::string parent = platform::standardizePath(parentFolder);
  if (parent == "/") return refuse("the application's folder is the system root");
  if (!relativeFromApp.empty() && (relativeFromApp.front() == '/' || relativeFromApp.front() == '~'))
    return refuse("it is not relative to the application's folder");
  // Standardizing must come before the comparison: "/Apps/Foo" with "../.." becomes "/", which no
  // longer starts with the parent.
  const std::string destination =
      relativeFromApp.empty() ? parent : platform::standardizePath(parent + "/" + relativeFromApp);
  if (!isBelowOrSame(destination, parent)) return refuse("it leaves the application's folder");
  auto checked = platform::checkBeneath(platform::systemRoot(), platform::realPath(parent), false, true);
  if (!checked) return refuse(checked.error());
  return destination;
}

bool isOwnUninstallLog(const std::string& logPath, const std::string& entry) {
  auto refuse = [&](const std::string& why) {
    platform::logFormat(LogLevel::Error, "uninstall of %s: the log %s is refused: %s", entry, logPath, why);
    return false;
  };
  if (logPath.empty() || logPath.front() != '/') return refuse("not an absolute path");
  // An entry containing a slash never matches, since a last path component has none.
  if (platform::lastPathComponent(logPath) != entry + ".UnInstallLog.plist")
    return refuse("it is not the log of this component");
  const std::string real = platform::realPath(logPath);
  auto checked = platform::checkBeneath(platform::systemRoot(), real, false, true);
  if (!checked) return refuse(checked.error());
  struct stat st {};
  // lstat, unlike stat, reports a link itself, so a link in the log's place is not a regular file.
  if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
  return true;
}

bool removeBeneathFolder(const std::string& folder, const std::string& item) {
  // Both paths are converted, so that they are compared in the same form.
  auto removed = platform::removeBeneath(platform::realPath(folder), platform::realPath(item));
  if (!removed) platform::logFormat(LogLevel::Error, "%s is not removed: %s", item, removed.error());
  return removed.ok();
}

}  // namespace ostrand
