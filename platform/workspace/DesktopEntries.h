// Desktop entries for the application bundles the installer puts on the
// machine, so that they show in the desktop's menus as the original
// platform's applications show in its Finder. Only layouts with a menu
// folder have them (the linux layout; the mirror layout of tests and demos
// has none). Each entry we write carries the key "X-Korvid-Bundle" with the
// bundle's real path: the entries of other programs are never touched, and
// ours go when their bundle goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntryChanges {
  std::vector<std::string> written;  // real paths of the entries written or rewritten
  std::vector<std::string> removed;  // real paths of the entries removed
  std::vector<std::string> errors;   // what could not be done, one line each
};

// Brings the layout's menu folder in line with the bundles under the logical
// folder: every application bundle there (at most four levels down, none
// inside another bundle) whose executable runs on this machine has an entry,
// and every entry of ours whose bundle is gone is removed; the desktop's
// menu cache is refreshed (update-desktop-database, where present) when
// anything changed. The machine's menu folder when running with
// administrator rights, else the user's. Nothing happens without a menu
// folder.
DesktopEntryChanges syncDesktopEntries(const std::string& logicalFolder);

// The entry for one bundle (a real path), or nothing when the bundle has no
// executable that runs here or its texts cannot be put in an entry.
std::optional<std::string> desktopEntryText(const std::string& realBundle);

// The file name of the bundle's entry: its identifier when that is a valid
// desktop file id, else one made from the bundle's name.
std::string desktopEntryFileName(const std::string& realBundle);

// One argument of an Exec key, quoted as the Desktop Entry specification
// asks (the quoting rule, then the string escapes).
std::string quoteExecArgument(std::string_view argument);

}  // namespace platform
