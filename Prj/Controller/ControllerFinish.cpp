// The end of every run and the common way out of the process.
#include "Prj/Controller/Controller.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/SIResource.h"
#include "platform/events/AEDispatch.h"
#include "platform/ui/Window.h"

namespace ostrand {

using namespace platform;

void Controller::sendAeToQVT(int value) {
  AppleEvent event = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"),
                                        AEDesc::fromSignature(fourCharCode("WrPt")));
  event.putParameter(keyDirectObject, AEDesc::list({AEDesc::fromLong(value)}));
  AESend(event);
}

void Controller::completeButtonAction() {
  mWindow->orderOut();
  if (_restartMode.load() == 1 && !_isLaunchedByDeltaflow) {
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

void Controller::terminateAppSendingAeToDeltaflow() {
  ui::Application& app = ui::Application::shared();
  if (!_isLaunchedByDeltaflow && app.terminate(0)) return;
  if (_isLaunchedByDeltaflow) {
    AppleEvent event = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc::fromPid(_pid));
    event.putParameter(fourCharCode("AuEp"),
                       AEDesc::fromLong(_interruptedReason.load() != kReasonNone ? 1 : 0));
    event.putParameter(fourCharCode("AuRp"), AEDesc::fromLong(_restartMode.load() == 1 ? 1 : 0));
    AESend(event);
  }
  app.terminate(0);
}

}  // namespace ostrand
