// Start-up and lifecycle: init, awakeFromNib in both modes, and the rules
// that keep the installer from quitting while it installs.
#include "Prj/Controller/Controller.h"

#include <unistd.h>

#include "Prj/Controller/EventGlobals.h"
#include "Prj/Controller/PlatformServices.h"
#include "Prj/engine/RunJournal.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/ProcessArguments.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/AttributedText.h"
#include "Prj/ui/MainWindowNib.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/ProcessPin.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

namespace ostrand {

namespace ui = platform::ui;
using platform::fourCharCode;

// The launch arguments read by init choose between two start-ups. In awakeFromNib, normal mode
// checks and pins the launching process, installs the handlers for the install parameters and the
// finish event, and fills in the window; component mode installs a single handler and returns
// early. In both, the process then waits for its parameters while watchLauncher observes whoever
// must send them. Once a run starts, the flags in _session decide whether quitting is refused, and
// the destructor joins the run's threads before it removes the handlers.
Controller::Controller() { init(processArguments()); }

Controller::Controller(const std::vector<std::string>& arguments) { init(arguments); }

Controller::~Controller() {
  // The run's threads use this controller as their windows.
  _session.join();
  stopWatchingLauncher();
  // Each handler was registered with this controller as its refcon, so one left installed would be
  // called with a dangling pointer. The removal covers the handlers of both modes.
  platform::AERemoveEventHandler(fourCharCode("Korv"), fourCharCode("TheP"));
  platform::AERemoveEventHandler(fourCharCode("Korv"), fourCharCode("IFin"));
  platform::AERemoveEventHandler(fourCharCode("Korv"), fourCharCode("AuPr"));
}

void Controller::init(const std::vector<std::string>& arguments) {
  connectPlatformServices();
  _session.params._langCode = SIResource::sharedSIResource().TRMString("langCode");
  LaunchArguments launch = parseLaunchArguments(arguments);
  _isLaunchedByDeltaflow = launch.isLaunchedByDeltaflow;
  _pid = launch.pid;
  _hideProgressBar = launch.hideProgressBar;
  _session.params._isComponentMode = launch.isComponentMode;
  _isAutoUpdateMode = launch.isAutoUpdateMode;
  // Without this pin isFromDeltaflow refuses every event, so a component request is accepted only
  // if the arguments said the updater launched the installer.
  if (_isLaunchedByDeltaflow) deltaflowPin_ = platform::ProcessPin::open(_pid);
  nib_ = std::make_unique<MainWindowNib>();
  nib_->connect(*this);
}

// True only when both handlers are in. If the first fails the second is not tried, and
// awakeFromNib ends the application.
bool Controller::installNormalModeHandlers() {
  return platform::AEInstallEventHandler(fourCharCode("Korv"), fourCharCode("TheP"), AEInstallParamCallback,
                                         this) == platform::noErr &&
         platform::AEInstallEventHandler(fourCharCode("Korv"), fourCharCode("IFin"),
                                         AEInstallFinishedCallback, this) == platform::noErr;
}

void Controller::awakeFromNib() {
  SIResource& res = SIResource::sharedSIResource();
  auto title = [&res](ui::MenuItem* item, const char* key) { item->setTitle(res.TRMString(key)); };
  title(preMenuItem, "Preferences");
  title(quitMenuItem, "Quit Ostrand");
  title(showAllItem, "Show All");
  title(hideOthersMenuItem, "Hide Others");
  title(hideOstrandMenuItem, "Hide Ostrand");
  title(aboutOstrandMenuItem, "About Ostrand");
  title(servicesMenuItem, "Services");

  // Before anything else, in every mode: a run killed while it had the
  // user's components set aside is undone first.
  platform::discard(recoverInterruptedRun(systemServices()), "the recovery logs what it put back or kept");
  watchStopSignals();

  // Component mode leaves here, before the signature check and the window texts: it needs only its
  // one handler and the watch, and its requests are checked against the updater's pin instead.
  if (_session.params._isComponentMode) {
    if (platform::AEInstallEventHandler(fourCharCode("Korv"), fourCharCode("AuPr"),
                                        AEComponentModeParamCallback, this) != platform::noErr) {
      terminateAppSendingAeToDeltaflow();
      return;
    }
    watchLauncher();
    return;
  }

  tab1Button->setTitle(res.TRMString("Cancel"), "Cancel");
  tab1TimeLabel->setStringValue(res.TRMString("str110"));
  tab2dButton->setTitle(res.TRMString("Next >"), "Next >");
  tab3Button->setTitle(res.TRMString("Finish"), "Finish");

  // Two launchers are accepted. The hub also sets _LaunchedByHUB, which later lets aeHandller take
  // the root folder from disc.plist; a missing or different signature ends in the alert. The
  // single quotes are part of the compared text.
  auto signature = MIGetInfo::sharedMIGetInfo().signatureOfKickstand();
  if (signature && *signature == _HUB_SIGNATURE) {
    _LaunchedByHUB = 1;
  } else if (!signature || *signature != _RDQ_SIGNATURE) {
    AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
    alert.setAlertMessage(res.TRMString("erm55"));
    alert.setTitleDefaultButton(res.TRMString("OK"), "OK");
    alert.setHiddenAlternateButton(false);
    alert.runModal();
    terminateAppSendingAeToDeltaflow();
    return;
  }
  // The launcher is pinned as soon as it is accepted: its pid is what the
  // install-parameters event is checked against, and a pinned process
  // cannot hand its pid on to another one unnoticed.
  pid_t launcher = static_cast<pid_t>(MIGetInfo::sharedMIGetInfo().processNumberOfKickstand().lowLongOfPSN);
  launcherPin_ = platform::ProcessPin::open(launcher);
  // The pid could have passed to another process before the pin was opened. If it is still our
  // parent's pid now, the pin holds the real launcher; otherwise the pin is dropped and
  // isFromLauncher refuses every event.
  if (launcherPin_ && getppid() != launcher) launcherPin_.reset();

  if (!installNormalModeHandlers()) {
    errorDialogShow(platform::format(res.TRMString("erm100"), number(RunError::Handlers)));
    terminateAppSendingAeToDeltaflow();
    return;
  }
  watchLauncher();

  setAttributedText(totalField, res.TRMString("str4"));
  inviStrField->setHidden(true);
  registZEPRadioButtonYes->setTitle(res.TRMString("ZEP_str1"), "ZEP_str1");
  registZEPRadioButtonNo->setTitle(res.TRMString("ZEP_str2"), "ZEP_str2");
  calculatingStrField->setStringValue(res.TRMString("Calculating file size"));
  ui::Application::shared().activateIgnoringOtherApps(true);
  _session.flags().setHidden(false);
  if (_isLaunchedByDeltaflow) tab1Button->setHidden(true);
}

// beginAppInstall sets this flag just before the install thread starts, so a quit request still
// goes through while the installer waits for its parameters.
ui::TerminateReply Controller::applicationShouldTerminate(ui::Application&) {
  return _session.flags().quitRefused() ? ui::TerminateReply::Cancel : ui::TerminateReply::Now;
}

void Controller::applicationDidHide(ui::Application&) { _session.flags().setHidden(true); }

void Controller::hideApplication() { ui::Application::shared().hide(); }

void Controller::activateApplication() { ui::Application::shared().activateIgnoringOtherApps(true); }

void Controller::applicationDidUnhide(ui::Application&) { _session.flags().setHidden(false); }

// Reads the same flag as applicationShouldTerminate, so the Quit item is greyed out exactly when a
// quit would be refused. Other items stay enabled.
bool Controller::validateMenuItem(const ui::MenuItem& item) {
  return !(item.action() == ui::MenuItem::Action::Terminate && _session.flags().quitRefused());
}

void Controller::terminate() { ui::Application::shared().terminate(runExitStatus()); }

void Controller::didEndSheet(int) { calculatingPanel->orderOut(); }

// The sender's pid alone is not enough, because a pid can be reused once its process has ended.
// The pin must therefore exist and still be alive; with no pin the answer is false.
bool Controller::isFromLauncher(const platform::AppleEvent& event) const {
  pid_t launcher = static_cast<pid_t>(MIGetInfo::sharedMIGetInfo().processNumberOfKickstand().lowLongOfPSN);
  return launcherPin_ && launcherPin_->alive() && platform::AEEventSentBy(event, launcher);
}

bool Controller::isFromDeltaflow(const platform::AppleEvent& event) const {
  return deltaflowPin_ && deltaflowPin_->alive() && platform::AEEventSentBy(event, _pid);
}

}  // namespace ostrand
