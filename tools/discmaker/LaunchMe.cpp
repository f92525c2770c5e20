// discmaker-launchme: the program a test disc launches for an item. It reads
// "<its own path>.launchme.plist" and, in this order: writes the "Touch"
// file (its process id and user id, so a test can tell it ran and as whom),
// sends 'Korv'/'IFin' with "Result" when that key is present, waits "Seconds"
// and quits.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/events/AEDispatch.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"
#include "tools/discmaker/DiscMaker.h"

namespace {

using platform::PlistValue;

platform::AEDesc targetOf(const std::string& target) {
  using platform::AEDesc;
  if (target.empty() || target == "parent") return AEDesc::fromPid(getppid());
  if (auto code = platform::parseFourCharCode(target)) return AEDesc::fromSignature(*code);
  return AEDesc::fromBundleID(target);
}

int report(int32_t result, const std::string& target) {
  using namespace platform;
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"), targetOf(target));
  ev.putParameter(keyDirectObject, AEDesc::list({AEDesc::fromLong(result)}));
  OSErr err = AESend(ev);
  if (err != noErr) std::fprintf(stderr, "discmaker-launchme: sending 'IFin' failed: %d\n", err);
  return err == noErr ? 0 : 1;
}

}  // namespace

int main(int, char**) {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  auto config = platform::readPlistFile(self + discmaker::kLaunchMeConfigSuffix);
  PlistValue settings = config ? *config : PlistValue(PlistValue::Dict{});

  if (std::string touch = settings.stringFor("Touch"); !touch.empty()) {
    std::string text = "pid " + std::to_string(getpid()) + "\nuid " + std::to_string(geteuid()) + "\n";
    if (!platform::writeFileAtomically(platform::realPath(touch), text)) {
      std::fprintf(stderr, "discmaker-launchme: cannot write %s\n", touch.c_str());
    }
  }
  int status = 0;
  if (auto result = platform::integerValue(settings.get("Result"))) {
    status = report(static_cast<int32_t>(*result), settings.stringFor("Target"));
  }
  double seconds = platform::numberValue(settings.get("Seconds")).value_or(0);
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return status;
}
