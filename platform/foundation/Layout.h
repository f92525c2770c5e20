// The layout: where each logical top-level folder of the original platform
// lives on this machine. Two layouts exist:
//
//   mirror  every logical path is the same path under the system root; the
//           tests and the demo run a whole machine in a folder this way.
//   linux   each logical folder has its place under the Filesystem Hierarchy
//           Standard and the XDG base-directory and user-dirs rules
//           ("/Applications" in /opt/<maker>, a user's "~/Library/Preferences"
//           under $XDG_CONFIG_HOME, "/Volumes/NAME" where the desktop mounts
//           removable media, ...).
//
// The setting OSTRAND_LAYOUT names the layout; the table of the linux layout
// is the setting OSTRAND_LAYOUTS of the installer's Settings.plist (a program
// that is not the installer reads that file from OSTRAND_LAYOUT_SETTINGS).
// Templates of the table may use ${HOME}, ${USER}, ${XDG_CONFIG_HOME},
// ${XDG_DATA_HOME}, ${XDG_DESKTOP_DIR} and ${TMPDIR}; a logical key starting
// with "~" stands for the user's logical home, "/Users/USER".
//
// Either way the system root (OSTRAND_ROOT) prefixes every real path, so a
// whole linux machine can be tried in a folder, and records keep logical
// paths, so they read the same under either layout.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform {

class Layout {
 public:
  struct Rule {
    std::string logical;  // a logical folder, "~" already expanded
    std::string real;     // its real folder, variables expanded, without the root
  };

  // The mirror layout: no rule, every path maps to itself.
  Layout() = default;
  // A layout from its entry in the table (a dictionary with "Folders",
  // "Media", "Menu" and "UserMenu"), with the variables taken from the
  // environment now.
  static Layout fromTable(std::string_view name, const PlistValue& entry);
  // The layout the settings name, its variables read now.
  static Layout current();

  const std::string& name() const { return name_; }
  bool isMirror() const { return rules_.empty(); }

  // Logical to real, without the system root. Paths no rule covers map to
  // themselves. "/Volumes/NAME" goes to the first media folder that holds
  // NAME (looked up under root), else to the first media folder.
  std::string toReal(std::string_view logical, std::string_view root) const;
  // Real (without the root) to logical: the rule with the longest real
  // folder that holds the path; paths no rule covers map to themselves.
  std::string toLogical(std::string_view real) const;

  // The user's home folder as a logical path ("/Users/USER"); empty for the
  // mirror layout, whose home is the setting HOME.
  const std::string& logicalHome() const { return logicalHome_; }
  // The real folders that stand for "/Volumes" (without the root).
  const std::vector<std::string>& mediaFolders() const { return media_; }
  // The applications menu folders (without the root) for desktop entries:
  // the machine's and the user's; empty for the mirror layout.
  const std::string& menuFolder() const { return menu_; }
  const std::string& userMenuFolder() const { return userMenu_; }
  const std::vector<Rule>& rules() const { return rules_; }

 private:
  std::string name_ = "mirror";
  std::vector<Rule> rules_;  // longest logical folder first
  std::vector<std::string> media_;
  std::string menu_;
  std::string userMenu_;
  std::string logicalHome_;
};

// The layout in force, computed again only when its settings or the
// variables it depends on change; shared, so a caller on another thread keeps
// the one it got.
std::shared_ptr<const Layout> activeLayout();

// The real folders whose sub-folders are the mounted volumes, "/Volumes/NAME"
// (under the root; the mirror layout's one is "/Volumes" itself).
std::vector<std::string> realVolumeFolders();

// The values the table's templates may use, from the environment (and the
// user-dirs file for the desktop folder, read under the system root).
std::optional<std::string> layoutVariable(std::string_view name, std::string_view root);

}  // namespace platform
