// The sibling that learns of finished installs: prints every 'Korv'/'IFin'
// event it receives as a JSON line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "peers/common/PeerSupport.h"
#include "platform/events/AEDispatch.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace platform;

// Installs one handler for finished installs and one for quitting, prints its pid once both are in
// place, and leaves the rest to the main run loop. The count from the command line reaches the
// handler through g_left.
const char kUsage[] =
    "usage: QVT [--count N]\n"
    "\n"
    "Listens as the application with signature 'WrPt' and prints each 'Korv'/'IFin' event\n"
    "it receives as a JSON line. Prints {\"listening\":PID} once ready. Ends on 'aevt'/'quit',\n"
    "on SIGTERM, or after N events.\n";

int g_left = -1;

// With --count 1 the first event takes g_left from 1 to 0 and ends the loop after it is printed; 0
// or below never counts down.
OSErr onInstallFinished(const AppleEvent* event, AppleEvent*, void*) {
  peers::printLine(peers::describe(*event));
  if (g_left > 0 && --g_left == 0) RunLoop::main().terminate();
  return noErr;
}

// Quit events are neither printed nor counted.
OSErr onQuit(const AppleEvent*, AppleEvent*, void*) {
  RunLoop::main().terminate();
  return noErr;
}

}  // namespace

int main(int argc, char** argv) {
  RunLoop& loop = RunLoop::main();
  peers::Arguments args(argc, argv, "QVT", kUsage, {}, {"count"});
  if (auto exit = args.exitStatus()) return *exit;
  if (auto count = args.value("count")) g_left = std::atoi(count->c_str());
  if (AEInstallEventHandler(fourCharCode("Korv"), fourCharCode("IFin"), onInstallFinished, nullptr) !=
          noErr ||
      AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, onQuit, nullptr) != noErr) {
    std::fprintf(stderr, "cannot receive events\n");
    return 1;
  }
  peers::printLine({{"listening", getpid()}});
  loop.run();
  AEShutdown();
  return 0;
}
