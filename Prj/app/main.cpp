// Ostrand's program entry: the application on the chosen back end, the one
// Controller (what the main window description creates), its start-up, and
// the main loop until the application terminates.
#include <cstdlib>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/StopSignals.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/ProcessManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

using namespace platform;

constexpr const char* kUsage =
    "usage: Ostrand [/lang CODE] [/ProcessID PID [/HideProgressBar] [/AutoUpdate]]\n"
    "\n"
    "The installer of the Korvid camera software. Started by the parent installer (HUB), it\n"
    "waits for the install list by event and installs the items it names; started by the\n"
    "differential updater (Deltaflow) with \"/ProcessID\" and its pid, it installs or\n"
    "removes one component instead (with \"/HideProgressBar\") and ends with an exit status.\n"
    "\n"
    "  /lang CODE         the language of the installer's texts (default en)\n"
    "  /ProcessID PID     started by the differential updater whose pid is PID\n"
    "  /HideProgressBar   no window: a component run\n"
    "  /AutoUpdate        the component run saves the auto-update log\n"
    "Other arguments that do not begin with \"-\" are ignored. The settings (OSTRAND_UI,\n"
    "OSTRAND_ROOT, OSTRAND_TRANSCRIPT, ...) come from the bundle's Settings.plist and the\n"
    "environment.\n"
    "Exit status: 0 when at least one item was installed and none failed, 1 otherwise (nothing\n"
    "installed, an item failed, the list unreadable); a component run 200 done, 100 failed.\n";

// What the application framework does with a quit request from outside: it
// asks the delegate, like the Quit menu item, and ends with the run's status.
OSErr quitApplication(const AppleEvent*, AppleEvent*, void* controller) {
  static_cast<ostrand::Controller*>(controller)->terminate();
  return noErr;
}

}  // namespace

int main(int argc, char** argv) {
  // The launch arguments themselves are read where they are used
  // (LaunchArguments, SIResource); here only the conventions every program
  // keeps, before any window system is touched.
  if (auto exit = parseCommandLine({"Ostrand", kUsage, {}}, argc, argv).exitStatus) return *exit;
  setLogIdentity("Ostrand");
  ostrand::installStopSignalHandlers();
  // The programs the installer starts (the tool stand-ins) map logical paths
  // with the installer's own layout.
  if (auto bundle = Bundle::main(); bundle && !std::getenv("OSTRAND_LAYOUT_SETTINGS"))
    ::setenv("OSTRAND_LAYOUT_SETTINGS", (bundle->resourcePath() + "/Settings.plist").c_str(), 1);
  RunLoop::main();
  ui::registerQtBackend();
  ui::Application app(ui::makeBackend());
  setProcessPresentation({[&app] { app.activateIgnoringOtherApps(true); }});
  int status = 0;
  {
    ostrand::Controller controller;
    app.setDelegate(&controller);
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, quitApplication, &controller);
    controller.awakeFromNib();
    status = app.run();
    app.setDelegate(nullptr);
  }
  setProcessPresentation({});
  AEShutdown();
  return status;
}
