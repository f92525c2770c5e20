// Entry points of the engine, the pre-install mode and component mode, in
// their simplest form until those subsystems define them: each file that
// defines one of these takes its line out of here.
#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

namespace ostrand {

namespace ui = platform::ui;

// The pre-install list is not run yet; the main install follows directly.
void Controller::accAndAppInstall(const std::string&) { beginAppInstall(); }

// Component requests cannot be carried out yet: the failure status.
void Controller::componentModeStart() {
  platform::logFormat(platform::LogLevel::Error, "component request for \"%s\" cannot be carried out",
                      _gParentAppName.value_or(""));
  ui::Application::shared().terminate(kComponentModeFailureStatus);
}

}  // namespace ostrand
