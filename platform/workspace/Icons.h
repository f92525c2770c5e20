// Icons for paths, as the workspace hands them out: an application bundle's
// own icon file (CFBundleIconFile in its resources), otherwise the desktop
// theme's icon names for the item's content type, most specific first (GIO).
// The user interface turns either into a picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct IconDescription {
  std::optional<std::string> file;      // real path of an icon file
  std::vector<std::string> themeNames;  // freedesktop icon names
};

IconDescription iconForFile(const std::string& logical);

}  // namespace platform
