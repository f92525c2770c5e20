// The differential updater: starts the installer with its own pid after
// "/ProcessID", asks it for a component run by 'Korv'/'AuPr' when told to,
// and prints every event it receives.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/common/PeerSupport.h"
#include "platform/events/AEDispatch.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace platform;

// Works in one of two modes that share a catch-all event handler and the main run loop. In
// listen-only mode it prints its pid and then the events it gets, until a quit event or the
// countdown in g_left ends the loop. Otherwise it launches the installer, may wait for it to
// listen and send it one request, and then prints events until the child ends or a quit event
// arrives. The handler is installed before the modes part, so it is in place before anyone is told
// the pid.
const char kUsage[] =
    "usage: Deltaflow --installer APP [--hide-progress-bar] [--auto-update]\n"
    "          [--send-aupr --parent-name NAME [--parent-folder PATH | --uninstall-name NAME]]\n"
    "          [--start-timeout SECONDS] [-- ARGS...]\n"
    "       Deltaflow --listen-only [--count N]\n"
    "\n"
    "Starts the installer APP with \"/ProcessID\" and this program's pid (and \"/HideProgressBar\",\n"
    "\"/AutoUpdate\", ARGS as asked). With --send-aupr it sends 'Korv'/'AuPr' with 'AuPn' NAME and\n"
    "'AuPf' PATH or 'AuCn' NAME once the installer listens; without --parent-name 'AuPn' is left\n"
    "out. Every event received is printed as a JSON line; the program exits with the\n"
    "installer's status once it has ended. An installer that does not listen within\n"
    "--start-timeout (default 20 s) or cannot be sent the request is ended, and the status is 1.\n"
    "--listen-only starts nothing: it prints {\"listening\":PID} and then the events it receives,\n"
    "for an installer started by another program with \"/ProcessID\" PID; it ends on\n"
    "'aevt'/'quit' or after N events.\n";

// Events left before the loop ends; a value of 0 or below sets no limit. Only listen-only mode
// changes it.
int g_left = -1;

// The event is printed before the decision to stop, so the last counted one still shows. With
// g_left at 2, the first event leaves 1 and the second reaches 0 and ends the loop. The test for a
// value above 0 keeps -1 from counting down.
OSErr onAnyEvent(const AppleEvent* event, AppleEvent*, void*) {
  peers::printLine(peers::describe(*event));
  bool quit = event->eventClass == kCoreEventClass && event->eventID == kAEQuitApplication;
  if (quit || (g_left > 0 && --g_left == 0)) RunLoop::main().terminate();
  return noErr;
}

}  // namespace

int main(int argc, char** argv) {
  RunLoop& loop = RunLoop::main();
  peers::Arguments args(
      argc, argv, "Deltaflow", kUsage, {"hide-progress-bar", "auto-update", "send-aupr", "listen-only"},
      {"installer", "parent-name", "parent-folder", "uninstall-name", "count", "start-timeout"});
  if (auto exit = args.exitStatus()) return *exit;
  bool listen_only = args.flag("listen-only");
  if (!listen_only && !args.value("installer")) return args.usageError("missing --installer");
  // Wildcards for both class and ID bring every event to the one handler, which picks out the quit
  // event itself.
  if (AEInstallEventHandler(typeWildCard, typeWildCard, onAnyEvent, nullptr) != noErr) {
    std::fprintf(stderr, "cannot receive events\n");
    return 1;
  }
  if (listen_only) {
    if (auto count = args.value("count")) g_left = std::atoi(count->c_str());
    peers::printLine({{"listening", getpid()}});
    loop.run();
    AEShutdown();
    return 0;
  }
  // Read before the launch, so a bad value ends the program with status 2 and no installer is
  // started.
  auto timeout = peers::startTimeout(args);
  if (!timeout) return 2;
  std::vector<std::string> installer_args = {"/ProcessID", std::to_string(getpid())};
  if (args.flag("hide-progress-bar")) installer_args.push_back("/HideProgressBar");
  if (args.flag("auto-update")) installer_args.push_back("/AutoUpdate");
  installer_args.insert(installer_args.end(), args.rest().begin(), args.rest().end());
  auto pid = peers::launchApplication(*args.value("installer"), installer_args);
  if (!pid) return 1;
  peers::printLine({{"launched", *pid}});

  if (args.flag("send-aupr")) {
    // A value here means the installer has already ended or been ended and collected, so there is
    // nothing left to send to.
    if (auto exit = peers::awaitListening(*pid, *timeout)) return *exit;
    AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc::fromPid(*pid));
    if (auto name = args.value("parent-name")) ev.putParameter(fourCharCode("AuPn"), AEDesc::fromUTF8(*name));
    if (auto folder = args.value("parent-folder"))
      ev.putParameter(fourCharCode("AuPf"), AEDesc::fromUTF8(*folder));
    if (auto name = args.value("uninstall-name"))
      ev.putParameter(fourCharCode("AuCn"), AEDesc::fromUTF8(*name));
    OSErr err = AESend(ev);
    peers::printLine({{"sent", "AuPr"}, {"to", *pid}, {"status", err}});
    if (err != noErr) {
      std::fprintf(stderr, "cannot send the component request: %s; ending the installer\n",
                   peers::eventErrorText(err).c_str());
      peers::printLine({{"ended", peers::endLaunched(*pid)}});
      return 1;
    }
  }

  // There is no status when a quit event ended the loop while the installer still ran; the program
  // then exits with 0 and leaves the installer running.
  int status = peers::runUntilEnded(*pid).value_or(0);
  AEShutdown();
  return status;
}
