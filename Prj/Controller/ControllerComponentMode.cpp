// Component mode's start: the request the updater's event left, carried out
// by Prj/component/ComponentMode.h, and the end of the application with the
// status it answers.
#include <utility>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/component/ComponentMode.h"
#include "platform/ui/Application.h"

namespace ostrand {

void Controller::componentModeStart() {
  ComponentRequest request{std::exchange(_gParentAppName, std::nullopt).value_or(""),
                           std::exchange(_gParentAppInstallPath, std::nullopt).value_or(""),
                           std::exchange(_gUninstallName, std::nullopt).value_or("")};
  ComponentMode mode(_session, systemServices(), itemOperations(), *this, _isAutoUpdateMode);
  platform::ui::Application::shared().terminate(mode.run(request));
}

}  // namespace ostrand
