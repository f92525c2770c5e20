// The open panel: the user picks one existing item, starting in a folder,
// from the kinds the panel allows. Paths in and out are logical paths of the
// system root (platform/foundation/SystemRoot.h).
//
// The kind "app" means an application: on this platform an application
// bundle (a folder "X.app" with Contents/Info.plist) or a desktop entry
// ("X.desktop" of Type=Application). Other kinds are file name extensions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {

// The original's panel results: NSModalResponseOK / NSModalResponseCancel,
// the same values as the older NSOKButton / NSCancelButton.
inline constexpr int kModalResponseOK = 1;
inline constexpr int kModalResponseCancel = 0;
inline constexpr int kOKButton = kModalResponseOK;
inline constexpr int kCancelButton = kModalResponseCancel;

class OpenPanel {
 public:
  void setTitle(std::string title) { request_.title = std::move(title); }
  void setDirectory(std::string logical_path) { request_.directory = std::move(logical_path); }
  void setAllowedFileTypes(std::vector<std::string> types) { request_.allowedTypes = std::move(types); }
  void setCanChooseDirectories(bool can) { request_.canChooseDirectories = can; }
  const OpenPanelRequest& request() const { return request_; }

  // Modal: kOKButton with filename() set, or kCancelButton.
  int runModal();
  // The older form: start folder, preselected file (unused here) and kinds.
  int runModalForDirectory(std::string logical_dir, const std::string& file, std::vector<std::string> types);

  // The chosen item as a logical path; empty before a confirmed choice.
  const std::string& filename() const { return filename_; }

 private:
  OpenPanelRequest request_;
  std::string filename_;
};

bool isApplicationBundle(const std::string& real_path);
bool isDesktopApplication(const std::string& real_path);
// The text of a desktop entry: whether its "Desktop Entry" group says
// Type=Application.
bool desktopEntryIsApplication(std::string_view text);
inline constexpr size_t kMaxDesktopEntryBytes = 256u << 10;
bool isApplication(const std::string& real_path);

// Where this platform keeps applications, as a logical path: the
// "applications" folder of each of XDG_DATA_DIRS (default /usr/local/share,
// /usr/share), then of the user's XDG_DATA_HOME (default ~/.local/share);
// the first one that holds an application, else the first that exists,
// else empty.
std::string desktopApplicationsFolder();

// Whether the panel may hand back this existing item (a real path).
bool openPanelAccepts(const OpenPanelRequest& request, const std::string& real_path);

}  // namespace platform::ui
