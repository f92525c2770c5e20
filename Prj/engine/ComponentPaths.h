// Where component mode may act. A component package and the records of
// installed components come from folders other users may write to, and the
// installer acts on them with administrator rights: a component goes only
// into its application's folder tree, and an uninstall removes only what its
// own log names, beneath that log's folder, never through a link.
#pragma once

#include <optional>
#include <string>

namespace ostrand {

// The folder a component's items go to: the application's folder joined with
// "RelativePathFromApp". Nothing (the refusal logged) when the result leaves
// that folder's tree ("/", "~/", "../.."), or when the application's folder
// is not an absolute path below the system root reached without a link.
std::optional<std::string> componentDestination(const std::string& parentFolder,
                                                const std::string& relativeFromApp);

// Whether logPath, as the uninstall log list names it for entry, may be read
// and acted on: an absolute path reached without a link, of a regular file
// named "<entry>.UnInstallLog.plist" (the name the install gave it), so that
// one component's list entry never reaches another component's log.
bool isOwnUninstallLog(const std::string& logPath, const std::string& entry);

// Removes item, which must lie below folder, without following a link on the
// way (a link at the end is removed as itself). A missing item is success.
bool removeBeneathFolder(const std::string& folder, const std::string& item);

}  // namespace ostrand
