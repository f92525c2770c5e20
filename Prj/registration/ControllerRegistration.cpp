// The end of a normal run: the invitation page of the online service (page
// "2") or the result page ("3"), and the invitation page's Next button.
#include <filesystem>

#include "Prj/Controller/Controller.h"
#include "Prj/registration/RegistrationRun.h"
#include "Prj/registration/ZEPMessageWinCtrl.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AttributedText.h"
#include "Prj/ui/MainWindowNib.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Unattended.h"
#include "platform/workspace/DocumentOpening.h"

namespace ostrand {

namespace ui = platform::ui;
using platform::PlistValue;

namespace {

constexpr std::chrono::milliseconds kPauseAfterOpening{2000};

struct InvitationSettings {
  std::optional<std::string> url;
  std::optional<std::string> noMessage;
};

// "URL" and "NoMessage" of "ZEP.plist" beside the install list, read again
// at each press (both absent when the file is gone).
InvitationSettings readInvitationSettings(const std::string& xmlPath) {
  InvitationSettings out;
  std::string logical =
      platform::appendPathComponent(platform::deletingLastPathComponent(xmlPath), "ZEP.plist");
  std::error_code ec;
  if (!std::filesystem::exists(platform::realPath(logical), ec)) return out;
  auto plist = platform::readPlistFile(platform::realPath(logical));
  if (!plist || !plist->isDict()) return out;
  if (const PlistValue* url = plist->get("URL"); url && url->string()) out.url = *url->string();
  if (const PlistValue* message = plist->get("NoMessage"); message && message->string())
    out.noMessage = *message->string();
  return out;
}

// The page's controls while the exchange runs: Next and the choices off,
// the busy indicator turning.
void setRegistrationBusy(Controller& c, bool busy) {
  c.tab2dButton->setEnabled(!busy);
  c.registZEPRadioButtonYes->setEnabled(!busy);
  c.registZEPRadioButtonNo->setEnabled(!busy);
  ui::ProgressIndicator& indicator = c.nib().zepBusyIndicator;
  indicator.setHidden(!busy);
  if (busy) {
    indicator.startAnimation();
  } else {
    indicator.stopAnimation();
  }
}

// On an unattended run the page is answered by the next answer; once the
// answers are used up after a failed registration the no choice is taken,
// so that such a run always ends.
void answerInvitationWhenUnattended(Controller& c, bool afterFailure) {
  ui::chooseWhenUnattended({c.registZEPRadioButtonYes, c.registZEPRadioButtonNo}, *c.tab2dButton,
                           afterFailure ? c.registZEPRadioButtonNo : nullptr);
}

}  // namespace

void Controller::invitationPanelShow() {
  _observingFinishNotification = false;
  if (_progressTimer != 0) {
    platform::RunLoop::main().invalidateTimer(_progressTimer);
    _progressTimer = 0;
  }
  if (_isLaunchedByDeltaflow) {
    completeButtonAction();
    return;
  }
  setAttributedText(lastPanelStrField, SIResource::sharedSIResource().TRMString("str2"));
  if (_LaunchedByHUB == 1 && _session.params._ZEP_INSTALL == 1 && _zepPlistFlag) {
    mTab->selectTabViewItemWithIdentifier("2");
    answerInvitationWhenUnattended(*this, false);
    return;
  }
  showResultPage();
}

void Controller::invitationPanelNextButtonAction() {
  if (_registrationRun && _registrationRun->isRunning()) return;
  SIResource& res = SIResource::sharedSIResource();
  InvitationSettings zep = readInvitationSettings(_session.params._xmlPath);
  bool yes = registZEPRadioButtonYes->isOn();
  ui::writeTranscriptLine(
      {{"kind", "choice"},
       {"page", "2"},
       {"title", yes ? registZEPRadioButtonYes->title() : registZEPRadioButtonNo->title()}});

  if (!yes) {
    ZEPMessageWinCtrl message;
    message.setZepMessage(zep.noMessage && !zep.noMessage->empty() ? *zep.noMessage
                                                                   : res.TRMString("ZEP_str3"));
    message.runModal();
    showResultPage();
    return;
  }

  if (zep.url && zep.url->starts_with("ZEP:")) {
    _userInfoDict = MIGetInfo::sharedMIGetInfo().dictionaryOfZEPUserInfo();
    if (!_registrationRun) _registrationRun = std::make_shared<RegistrationRun>();
    setRegistrationBusy(*this, true);
    _registrationRun->start(*zep.url, _userInfoDict, [this](const PlistValue& result) {
      setRegistrationBusy(*this, false);
      const PlistValue* status = result.get("status");
      if (status && status->integer().value_or(1) != 1) {
        openInvitationAddress(result.stringFor("URL"));
        return;
      }
      ui::Alert alert;
      alert.setAlertStyle(ui::AlertStyle::Warning);
      alert.setMessageText(SIResource::sharedSIResource().TRMString("ermZEP"));
      alert.addButton(SIResource::sharedSIResource().TRMString("OK"), "OK");
      alert.runModal();
      answerInvitationWhenUnattended(*this, true);
    });
    return;
  }
  openInvitationAddress(zep.url.value_or(""));
}

void Controller::openInvitationAddress(const std::string& address) {
  bool opened = !address.empty() && platform::openURL(address);
  ui::writeTranscriptLine({{"kind", "open"}, {"address", address}, {"opened", opened}});
  if (!opened) {
    errorDialogShow(SIResource::sharedSIResource().TRMString("erm5"));
    showResultPage();
    return;
  }
  // The browser comes up before the result page; the window keeps drawing
  // meanwhile and Next waits.
  tab2dButton->setEnabled(false);
  double scale = platform::settings().number("OSTRAND_PAUSE_SCALE", 1.0);
  auto pause =
      std::chrono::milliseconds(static_cast<int64_t>(kPauseAfterOpening.count() * std::max(scale, 0.0)));
  auto& loop = platform::RunLoop::main();
  auto timer = std::make_shared<platform::RunLoop::TimerId>(0);
  *timer = loop.addTimer(std::max(pause, std::chrono::milliseconds(1)),
                         [this, timer] {
                           platform::RunLoop::main().invalidateTimer(*timer);
                           tab2dButton->setEnabled(true);
                           showResultPage();
                         },
                         {platform::RunLoop::Mode::Default, platform::RunLoop::Mode::EventTracking});
}

}  // namespace ostrand
