// The end of every run and the common way out of the process: the page the
// run ends on, the finish button and the messages to the siblings.
#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/component/ComponentMode.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/AttributedText.h"
#include "platform/events/AEDispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Unattended.h"
#include "platform/ui/Window.h"

namespace ostrand {

using namespace platform;

// The cancelled run's end, on the main thread.
void Controller::doInstallCancel() {
  _session.flags().setQuitRefused(false);
  if (_isLaunchedByDeltaflow) {
    completeButtonAction();
    return;
  }
  setAttributedText(lastPanelStrField, SIResource::sharedSIResource().TRMString("str3"));
  if (_LaunchedByHUB == 1 && _session.params._ZEP_INSTALL == 1 && _zepPlistFlag) {
    invitationPanelShow();
  } else {
    showResultPage();
  }
}

void Controller::showResultPage() {
  mTab->selectTabViewItemWithIdentifier("3");
  tableView->reloadData();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& cells : tableView->rows()) {
    rows.emplace_back(cells.size() > 0 ? cells[0] : std::string(),
                      cells.size() > 1 ? cells[1] : std::string());
  }
  ui::transcriptResults(rows);
  ui::pressWhenUnattended(*tab3Button);
}

void Controller::sendAeToQVT(int value) {
  AppleEvent event = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"),
                                        AEDesc::fromSignature(fourCharCode("WrPt")));
  event.putParameter(keyDirectObject, AEDesc::list({AEDesc::fromLong(value)}));
  AESend(event);
}

void Controller::completeButtonAction() {
  mWindow->orderOut();
  if (_session.flags().restartAsked() && !_isLaunchedByDeltaflow) {
    SIResource& res = SIResource::sharedSIResource();
    AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
    alert.setAlertMessage(res.TRMString("erm7"));
    alert.setTitleDefaultButton(res.TRMString("YES"), "YES");
    alert.setTitleAlternateButton(res.TRMString("NO"), "NO");
    alert.setHiddenAlternateButton(true);
    if (alert.runModal() == kAlertDefaultButtonCode) sendAeToQVT(1);
  }
  terminateAppSendingAeToDeltaflow();
}

int Controller::runExitStatus() const {
  // Component mode ends through here only when it could not start; its
  // successful and failed requests end with their own status.
  if (_session.params._isComponentMode) return kComponentModeFailureStatus;
  // Asked only once no run is going on (the end of a run reaches the main
  // thread through its state or its run loop), so the results are settled.
  bool installed = false;
  for (int result : _session.results._resultArray) {
    if (result == kItemFailed) return kRunFailedStatus;
    installed = installed || result == kItemInstalled || result == kItemInstalledOver;
  }
  return installed ? 0 : kRunFailedStatus;
}

void Controller::terminateAppSendingAeToDeltaflow() {
  ui::Application& app = ui::Application::shared();
  // A run refused or stopped by a signal says so; otherwise the run's own
  // outcome.
  const int status = _session.flags().exitStatus() != 0 ? _session.flags().exitStatus() : runExitStatus();
  if (!_isLaunchedByDeltaflow && app.terminate(status)) return;
  if (_isLaunchedByDeltaflow) {
    AppleEvent event = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc::fromPid(_pid));
    event.putParameter(fourCharCode("AuEp"),
                       AEDesc::fromLong(_session.channel().reason() != Reason::None ? 1 : 0));
    event.putParameter(fourCharCode("AuRp"), AEDesc::fromLong(_session.flags().restartAsked() ? 1 : 0));
    AESend(event);
  }
  app.terminate(status);
}

}  // namespace ostrand
