// The open panel as a Qt file dialog: starts in the request's folder, shows
// folders (to move through) and the items the panel accepts, and takes an
// application bundle as a choice instead of opening it as a folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Backend.h"

class QWidget;

namespace platform::ui {

// shown is called once the dialog is on screen (for the attention request).
std::optional<std::string> runQtOpenPanel(const OpenPanelRequest& request,
                                          const std::function<void(QWidget*)>& shown);

}  // namespace platform::ui
