// The parent installer and its sibling (the same program in two bundles,
// 'TRMc' and 'WrPr'): starts the installer, hands it the install parameters
// by event and quits when the installer asks it to, as a launcher does.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr auto kStartTimeout = std::chrono::seconds(20);

const char* kUsage =
    "usage: %1$s --installer APP --list PATH --area NAME --zep 0|1 --country N\n"
    "          [--lang CODE] [--omit PARAM] [--wait] [--hold-file FILE] [--installer-env NAME=VALUE]\n"
    "          [-- ARGS...]\n"
    "       %1$s --send-only --to-pid PID --list PATH --area NAME --zep 0|1 --country N [--omit PARAM]\n"
    "\n"
    "Starts the installer APP (with \"/lang\" CODE and ARGS as its arguments), waits until it\n"
    "listens for events and sends it 'Korv'/'TheP' with the file reference of the install list\n"
    "PATH (a logical path under OSTRAND_ROOT), the area NAME, the online-service flag and the\n"
    "country index. --omit TfPr|IaPr|ZePr|ScPr leaves that parameter out. --hold-file waits\n"
    "for FILE to exist before sending (the reference is made before that wait).\n"
    "--installer-env sets one more environment variable for the installer.\n"
    "On 'aevt'/'quit' it exits 0, or with --wait it stays\n"
    "until the installer has ended and exits with the installer's status. It also exits\n"
    "with that status when the installer ends first.\n"
    "--send-only sends the same event to process PID without launching anything (a sender\n"
    "that is not the installer's launcher).\n"
    "Every step is printed as a JSON line on standard output.\n";

struct Launcher {
  bool wait = false;
  bool quit_received = false;
  pid_t installer = 0;
  int status = 0;
};

Launcher g;

OSErr onQuit(const AppleEvent* event, AppleEvent*, void*) {
  peers::printLine(peers::describe(*event));
  g.quit_received = true;
  if (!g.wait) RunLoop::main().terminate();
  return noErr;
}

bool buildTheP(const peers::Arguments& args, AEDesc target, AppleEvent* out) {
  auto list = args.value("list");
  auto area = args.value("area");
  auto zep = args.value("zep");
  auto country = args.value("country");
  if (!list || !area || !zep || !country) return false;
  std::string omit = args.value("omit").value_or("");
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("TheP"), std::move(target));
  if (omit != "TfPr") {
    FSRef ref;
    std::string real = realPath(*list);
    if (OSErr err = FSPathMakeRef(real, &ref); err != noErr) {
      std::fprintf(stderr, "cannot make a file reference to %s (%s): error %d\n", list->c_str(), real.c_str(),
                   err);
      return false;
    }
    ev.putParameter(fourCharCode("TfPr"), AEDesc::fromFSRef(ref.hidden));
  }
  if (omit != "IaPr") ev.putParameter(fourCharCode("IaPr"), AEDesc::fromUTF8(*area));
  if (omit != "ZePr") ev.putParameter(fourCharCode("ZePr"), AEDesc::fromLong(std::atoi(zep->c_str())));
  if (omit != "ScPr") ev.putParameter(fourCharCode("ScPr"), AEDesc::fromLong(std::atoi(country->c_str())));
  *out = std::move(ev);
  return true;
}

int sendOnly(const peers::Arguments& args) {
  auto to = args.value("to-pid");
  if (!to) return 2;
  AppleEvent ev;
  if (!buildTheP(args, AEDesc::fromPid(std::atoi(to->c_str())), &ev)) return 2;
  OSErr err = AESend(ev);
  peers::printLine({{"sent", "TheP"}, {"to", std::atoi(to->c_str())}, {"status", err}});
  return err == noErr ? 0 : 1;
}

int launchAndSend(const peers::Arguments& args) {
  if (AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, onQuit, nullptr) != noErr) {
    std::fprintf(stderr, "cannot receive events\n");
    return 1;
  }
  std::vector<std::string> installer_args;
  if (auto lang = args.value("lang")) installer_args = {"/lang", *lang};
  installer_args.insert(installer_args.end(), args.rest().begin(), args.rest().end());
  std::vector<std::string> env;
  if (auto extra = args.value("installer-env")) env.push_back(*extra);
  auto pid = peers::launchApplication(*args.value("installer"), installer_args, env);
  if (!pid) return 1;
  g.installer = *pid;
  peers::printLine({{"launched", *pid}});
  if (!peers::waitUntilListening(*pid, kStartTimeout)) {
    auto status = peers::reapIfEnded(*pid);
    peers::printLine({{"ended", status.value_or(-1)}});
    return status.value_or(1);
  }
  // The reference is made before the wait, as the parent installer makes it
  // when the user chooses the list; the list may be gone by the time it is sent.
  AppleEvent ev;
  if (!buildTheP(args, AEDesc::fromPSN({0, static_cast<uint32_t>(*pid)}), &ev)) return 2;
  if (auto hold = args.value("hold-file")) {
    peers::printLine({{"holding", *hold}});
    struct stat st {};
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

  RunLoop& loop = RunLoop::main();
  loop.addTimer(std::chrono::milliseconds(20), [&loop] {
    if (g.installer == 0) return;
    if (auto status = peers::reapIfEnded(g.installer)) {
      g.installer = 0;
      g.status = *status;
      // What the installer sent before it ended is handled before we end.
      AEReceivePendingEvents();
      loop.performOnMainThread(
          [&loop] {
            peers::printLine({{"ended", g.status}});
            loop.terminate();
          },
          false);
    }
  });
  loop.run();
  return g.quit_received && !g.wait ? 0 : g.status;
}

}  // namespace

int main(int argc, char** argv) {
  RunLoop::main();
  peers::Arguments args(argc, argv);
  std::string name = Bundle::main() ? Bundle::main()->infoString("CFBundleName") : "HUB";
  bool send_only = args.flag("send-only");
  bool complete = args.value("list") && args.value("area") && args.value("zep") && args.value("country") &&
                  (send_only ? args.value("to-pid") : args.value("installer"));
  std::string usage = kUsage;
  for (auto at = usage.find("%1$s"); at != std::string::npos; at = usage.find("%1$s"))
    usage.replace(at, 4, name);
  if (auto exit = args.usageExit(usage, {"wait", "send-only"},
                                 {"installer", "list", "area", "zep", "country", "lang", "omit", "hold-file",
                                  "to-pid", "installer-env"},
                                 complete)) {
    return *exit;
  }
  g.wait = args.flag("wait");
  int status = send_only ? sendOnly(args) : launchAndSend(args);
  AEShutdown();
  return status;
}
