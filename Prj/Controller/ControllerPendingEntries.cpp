// Entry points of the engine and the pre-install mode, in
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

}  // namespace ostrand
