/*
 * Adapts the Process Manager and Apple events to the two interfaces the service singletons ask
 * through. One adapter converts serial numbers both ways and answers questions about processes;
 * the other builds and sends quit events. connectPlatformServices hands one of each to MIGetInfo
 * and MITool, which must happen before either is used for such a request.
 */
#include "Prj/Controller/PlatformServices.h"

#include <memory>
#include <mutex>

#include "Prj/services/MIGetInfo.h"
#include "Prj/services/MITool.h"
#include "Prj/services/QuitEventSender.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/ProcessManager.h"

namespace ostrand {
namespace {

::ProcessSerialNumber fromPlatform(const platform::ProcessSerialNumber& psn) {
  // The global and the platform type hold the same two halves, so the conversion loses nothing:
  // high 0, low 5 stays 0 and 5.
  return {psn.highLongOfPSN, psn.lowLongOfPSN};
}

platform::ProcessSerialNumber toPlatform(const ::ProcessSerialNumber& psn) {
  return {psn.highLongOfPSN, psn.lowLongOfPSN};
}

class ProcessManagerInformation : public ProcessInformation {
 public:
  std::optional<::ProcessSerialNumber> currentProcess() override {
    platform::ProcessSerialNumber psn;
    if (platform::GetCurrentProcess(&psn) != platform::noErr) return std::nullopt;
    return fromPlatform(psn);
  }
  std::optional<::ProcessSerialNumber> launcherOf(const ::ProcessSerialNumber& process) override {
    auto info = informationOf(process);
    if (!info) return std::nullopt;
    return fromPlatform(info->processLauncher);
  }
  std::optional<std::string> creatorOf(const ::ProcessSerialNumber& process) override {
    auto info = informationOf(process);
    if (!info) return std::nullopt;
    return platform::fourCharString(info->processSignature);
  }

 private:
  // launcherOf and creatorOf both read through here, so a process whose information cannot be read
  // gives them nothing, not a zero-filled record.
  static std::optional<platform::ProcessInfoRec> informationOf(const ::ProcessSerialNumber& process) {
    platform::ProcessSerialNumber psn = toPlatform(process);
    platform::ProcessInfoRec info;
    if (platform::GetProcessInformation(&psn, &info) != platform::noErr) return std::nullopt;
    return info;
  }
};

class AppleEventQuitSender : public QuitEventSender {
 public:
  platform::OSStatus sendQuit(Address kind, const std::string& address) override {
    platform::AEDesc target;
    if (kind == Address::Signature) {
      // A signature address has to parse as a four-character code, such as "Korv"; otherwise
      // paramErr is returned and no event is sent.
      auto code = platform::parseFourCharCode(address);
      if (!code) return platform::paramErr;
      target = platform::AEDesc::fromSignature(*code);
    } else {
      target = platform::AEDesc::fromBundleID(address);
    }
    return platform::AESend(platform::AECreateAppleEvent(platform::kCoreEventClass,
                                                         platform::kAEQuitApplication, std::move(target)));
  }
};

}  // namespace

void connectPlatformServices() {
  // The once flag makes repeated or simultaneous calls harmless: the adapters are created and set
  // a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    MIGetInfo::sharedMIGetInfo().setProcessInformation(std::make_shared<ProcessManagerInformation>());
    MITool::sharedMITool().setQuitEventSender(std::make_shared<AppleEventQuitSender>());
  });
}

}  // namespace ostrand
