// Ostrand's program entry: the application on the chosen back end, the one
// Controller (what the main window description creates), its start-up, and
// the main loop until the application terminates.
#include "Prj/Controller/Controller.h"
#include "Prj/engine/StopSignals.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/ProcessManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

using namespace platform;

// What the application framework does with a quit request from outside: it
// asks the delegate, like the Quit menu item.
OSErr quitApplication(const AppleEvent*, AppleEvent*, void*) {
  ui::Application::shared().terminate(0);
  return noErr;
}

}  // namespace

int main() {
  setLogIdentity("Ostrand");
  ostrand::installStopSignalHandlers();
  RunLoop::main();
  ui::registerQtBackend();
  ui::Application app(ui::makeBackend());
  setProcessPresentation({[&app] { app.activateIgnoringOtherApps(true); }});
  int status = 0;
  {
    ostrand::Controller controller;
    app.setDelegate(&controller);
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, quitApplication, nullptr);
    controller.awakeFromNib();
    status = app.run();
    app.setDelegate(nullptr);
  }
  setProcessPresentation({});
  AEShutdown();
  return status;
}
