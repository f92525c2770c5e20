// Leafwick: started from the file manager, it opens its document and ends.
#include "launcher/Controller.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

// Reads the command line first and returns at once when that already settles the exit status.
// Otherwise it names the log, registers the Qt backend and hands control to the application's main
// function, whose result becomes the exit status.
constexpr const char* kUsage =
    "usage: Leafwick\n"
    "\n"
    "Opens the document its bundle carries (named by \"name\" and \"extension\" in its texts)\n"
    "with the desktop's default application, or with the program of the setting\n"
    "OSTRAND_OPEN_COMMAND; when that fails it offers to choose an application, and says so\n"
    "when the document is missing. Then it quits. Arguments other than options are ignored,\n"
    "as they are when the file manager starts it.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto exit = platform::parseCommandLine({"Leafwick", kUsage, {}}, argc, argv).exitStatus) return *exit;
  platform::setLogIdentity("Leafwick");
  platform::ui::registerQtBackend();
  leafwick::Controller controller;
  // The lambda holds the controller by reference, which works because the controller is a local of
  // main and outlives this call.
  return platform::ui::applicationMain(argc, argv, [&](platform::ui::Application&) { controller.init(); });
}
