/*
 * Describes an item's icon from up to two sources: a folder that opens as a bundle may give an
 * icon file, and theme names are gathered in either case, so both fields can be filled.
 */
#include "platform/workspace/Icons.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {

IconDescription iconForFile(const std::string& logical) {
  IconDescription icon;
  std::string real = realPath(logical);
  struct stat st {};
  // A failed stat counts as not being a folder, so a missing path still gets a content type,
  // guessed from its name alone.
  bool folder = ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder) {
    if (auto bundle = Bundle::open(real)) {
      std::string name = bundle->infoString("CFBundleIconFile");
      if (!name.empty()) {
        icon.file = bundle->pathForResource(name, pathExtension(name).empty() ? "icns" : "");
      }
    }
  }
  gchar* type =
      folder ? g_strdup("inode/directory") : g_content_type_guess(real.c_str(), nullptr, 0, nullptr);
  if (GIcon* themed = g_content_type_get_icon(type)) {
    if (G_IS_THEMED_ICON(themed)) {
      for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(themed)); n && *n; ++n)
        icon.themeNames.emplace_back(*n);
    }
    g_object_unref(themed);
  }
  g_free(type);
  return icon;
}

}  // namespace platform
