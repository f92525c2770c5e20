// The parent installer and its sibling (the same program in two bundles,
// 'TRMc' and 'WrPr'): starts the installer, hands it the install parameters
// by event and quits when the installer asks it to, as a launcher does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "peers/common/PeerSupport.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/FileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"

namespace {

using namespace platform;

// Checks the command line and then either sends the install parameters to a running process or
// launches an installer and sends them to it. Both ways build the event from the same Parameters,
// which are complete before any launch. When launching, the order is: file reference, quit
// handler, launch, wait for the installer to listen, optional hold, send, run loop. The quit
// handler and launchAndSend share the global g, which decides whether a quit request ends the loop
// and which status is returned.
const char* kUsage =
    "usage: %1$s --installer APP --list PATH --area NAME --zep 0|1 --country N\n"
    "          [--lang CODE] [--omit PARAM] [--wait] [--hold-file FILE] [--installer-env NAME=VALUE]\n"
    "          [--start-timeout SECONDS] [-- ARGS...]\n"
    "       %1$s --send-only --to-pid PID --list PATH --area NAME --zep 0|1 --country N [--omit PARAM]\n"
    "\n"
    "Starts the installer APP (with \"/lang\" CODE and ARGS as its arguments), waits until it\n"
    "listens for events and sends it 'Korv'/'TheP' with the file reference of the install list\n"
    "PATH (a logical path under OSTRAND_ROOT), the area NAME, the online-service flag and the\n"
    "country index. --omit TfPr|IaPr|ZePr|ScPr leaves that parameter out. --hold-file waits\n"
    "for FILE to exist before sending (the reference is made before that wait).\n"
    "--installer-env sets one more environment variable for the installer.\n"
    "The parameters are checked before the installer starts (exit status 2 when they are\n"
    "wrong). An installer that does not listen within --start-timeout (default 20 s) or\n"
    "cannot be sent the event is ended, and the status is 1.\n"
    "On 'aevt'/'quit' it exits 0, or with --wait it stays\n"
    "until the installer has ended and exits with the installer's status. It also exits\n"
    "with that status when the installer ends first.\n"
    "--send-only sends the same event to process PID without launching anything (a sender\n"
    "that is not the installer's launcher).\n"
    "Every step is printed as a JSON line on standard output.\n";

struct Launcher {
  // Set from --wait before the quit handler is installed: a quit request is then noted but does
  // not end the loop.
  bool wait = false;
  bool quit_received = false;
};

// Global because the event handler is registered with a null context and has no other way to reach
// this state.
Launcher g;

OSErr onQuit(const AppleEvent* event, AppleEvent*, void*) {
  peers::printLine(peers::describe(*event));
  g.quit_received = true;
  if (!g.wait) RunLoop::main().terminate();
  return noErr;
}

// What the event carries, checked and made before anything is launched: an
// installer started for parameters that cannot be sent would wait for them
// with nobody left to send them.
struct Parameters {
  std::optional<FSRef> list;  // none when 'TfPr' is left out
  std::string area;
  int32_t zep = 0;
  int32_t country = 0;
  // Keyword of the one parameter to leave out; empty when all four are sent.
  std::string omit;
};

// Returns nullopt for anything unusable. A bad value is reported here, while a missing option is
// not, since main has already refused it by then. --list is required even with --omit TfPr, but
// its path is then not looked up.
std::optional<Parameters> readParameters(const peers::Arguments& args) {
  auto list = args.value("list");
  auto area = args.value("area");
  auto zep = args.value("zep");
  auto country = args.value("country");
  if (!list || !area || !zep || !country) return std::nullopt;
  Parameters p;
  p.omit = args.value("omit").value_or("");
  if (!p.omit.empty() && p.omit != "TfPr" && p.omit != "IaPr" && p.omit != "ZePr" && p.omit != "ScPr") {
    std::fprintf(stderr, "--omit names no parameter of the event: %s\n", p.omit.c_str());
    return std::nullopt;
  }
  // Both numbers are converted before either result is tested, so two wrong values give two
  // messages in one run.
  auto zep_value = peers::integerArgument("zep", *zep);
  auto country_value = peers::integerArgument("country", *country);
  if (!zep_value || !country_value) return std::nullopt;
  p.area = *area;
  p.zep = *zep_value;
  p.country = *country_value;
  if (p.omit != "TfPr") {
    FSRef ref;
    std::string real = realPath(*list);
    if (OSErr err = FSPathMakeRef(real, &ref); err != noErr) {
      // The system's reason when the path itself is at fault, else the
      // reference's own error.
      struct stat st {};
      std::string reason =
          ::lstat(real.c_str(), &st) != 0 ? std::strerror(errno) : peers::eventErrorText(err);
      std::fprintf(stderr, "cannot make a file reference to %s (%s): %s\n", list->c_str(), real.c_str(),
                   reason.c_str());
      return std::nullopt;
    }
    p.list = ref;
  }
  return p;
}

// The list needs no test of omit: readParameters leaves it empty exactly when TfPr is omitted. The
// target is the caller's choice, which lets the same event go to a given pid or to a launched
// installer.
AppleEvent buildTheP(const Parameters& p, AEDesc target) {
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("TheP"), std::move(target));
  if (p.list) ev.putParameter(fourCharCode("TfPr"), AEDesc::fromFSRef(p.list->hidden));
  if (p.omit != "IaPr") ev.putParameter(fourCharCode("IaPr"), AEDesc::fromUTF8(p.area));
  if (p.omit != "ZePr") ev.putParameter(fourCharCode("ZePr"), AEDesc::fromLong(p.zep));
  if (p.omit != "ScPr") ev.putParameter(fourCharCode("ScPr"), AEDesc::fromLong(p.country));
  return ev;
}

// Returns 2 for bad arguments, 1 when the send fails and 0 when it succeeds. The pid and the
// parameters are both read before either is tested, so faults in both are reported together. No
// quit handler is installed and no loop is run.
int sendOnly(const peers::Arguments& args) {
  auto to = args.value("to-pid");
  auto pid = to ? peers::integerArgument("to-pid", *to) : std::nullopt;
  auto parameters = readParameters(args);
  if (!pid || !parameters) return 2;
  OSErr err = AESend(buildTheP(*parameters, AEDesc::fromPid(*pid)));
  peers::printLine({{"sent", "TheP"}, {"to", *pid}, {"status", err}});
  if (err != noErr) {
    std::fprintf(stderr, "cannot send the install parameters to process %d: %s\n", *pid,
                 peers::eventErrorText(err).c_str());
  }
  return err == noErr ? 0 : 1;
}

int launchAndSend(const peers::Arguments& args) {
  // The list is a logical path of the installer's layout ("/Volumes/NAME"
  // where the desktop mounts the disc, under the linux layout).
  if (!std::getenv("OSTRAND_LAYOUT_SETTINGS")) {
    // Set before readParameters turns the logical list path into a real one. launchApplication
    // copies this program's environment, so the installer inherits the setting too. A value
    // already in the environment is kept.
    std::string settings = *args.value("installer") + "/Contents/Resources/Settings.plist";
    ::setenv("OSTRAND_LAYOUT_SETTINGS", settings.c_str(), 1);
  }
  // The reference is made before the installer starts, as the parent
  // installer makes it when the user chooses the list; the list may be gone
  // by the time it is sent.
  auto parameters = readParameters(args);
  if (!parameters) return 2;
  auto timeout = peers::startTimeout(args);
  if (!timeout) return 2;
  // Installed before the launch, so a quit request finds its handler however early the installer
  // sends it.
  if (AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, onQuit, nullptr) != noErr) {
    std::fprintf(stderr, "cannot receive events\n");
    return 1;
  }
  std::vector<std::string> installer_args;
  // This assignment replaces the whole vector, so it has to come before the passed-on arguments
  // are appended.
  if (auto lang = args.value("lang")) installer_args = {"/lang", *lang};
  installer_args.insert(installer_args.end(), args.rest().begin(), args.rest().end());
  std::vector<std::string> env;
  if (auto extra = args.value("installer-env")) env.push_back(*extra);
  auto pid = peers::launchApplication(*args.value("installer"), installer_args, env);
  if (!pid) return 1;
  peers::printLine({{"launched", *pid}});
  if (auto exit = peers::awaitListening(*pid, *timeout)) return *exit;
  // Built before the hold, so the event already carries the file reference if the list disappears
  // while waiting.
  AppleEvent ev = buildTheP(*parameters, AEDesc::fromPSN({0, static_cast<uint32_t>(*pid)}));
  if (auto hold = args.value("hold-file")) {
    peers::printLine({{"holding", *hold}});
    struct stat st {};
    // Looks for the file every 10 ms. The child is checked on each pass, since the file may never
    // appear once the installer is gone. reapIfEnded collects the child, so its status has to be
    // returned here and cannot be asked for again.
    while (stat(hold->c_str(), &st) != 0) {
      if (auto status = peers::reapIfEnded(*pid)) {
        peers::printLine({{"ended", *status}});
        return *status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  OSErr err = AESend(ev);
  peers::printLine({{"sent", "TheP"}, {"to", *pid}, {"status", err}});
  // An installer that did not get its parameters is ended, not left waiting for them.
  if (err != noErr) {
    std::fprintf(stderr, "cannot send the install parameters: %s; ending the installer\n",
                 peers::eventErrorText(err).c_str());
    peers::printLine({{"ended", peers::endLaunched(*pid)}});
    return 1;
  }

  int status = peers::runUntilEnded(*pid).value_or(0);
  // A quit request without --wait gives 0 even if the installer's own status was also collected.
  // With --wait, or when the installer ended without asking, its status is returned: a child that
  // exits with 3 gives 3.
  return g.quit_received && !g.wait ? 0 : status;
}

}  // namespace

int main(int argc, char** argv) {
  // Claims the main run loop for this thread, as the first thread to ask for it becomes its
  // thread.
  RunLoop::main();
  std::string name = Bundle::main() ? Bundle::main()->infoString("CFBundleName") : "HUB";
  std::string usage = kUsage;
  // Puts the program's name in place of each four-character marker. The search starts over from
  // the beginning every time and stops when no marker is left, so the name must not contain the
  // marker itself.
  for (auto at = usage.find("%1$s"); at != std::string::npos; at = usage.find("%1$s"))
    usage.replace(at, 4, name);
  peers::Arguments args(argc, argv, name, usage, {"wait", "send-only"},
                        {"installer", "list", "area", "zep", "country", "lang", "omit", "hold-file", "to-pid",
                         "installer-env", "start-timeout"});
  if (auto exit = args.exitStatus()) return *exit;
  bool send_only = args.flag("send-only");
  // The first required option depends on the mode; the other four are needed in both.
  for (const char* needed : {send_only ? "to-pid" : "installer", "list", "area", "zep", "country"}) {
    if (!args.value(needed)) return args.usageError(std::string("missing --") + needed);
  }
  g.wait = args.flag("wait");
  int status = send_only ? sendOnly(args) : launchAndSend(args);
  AEShutdown();
  return status;
}
