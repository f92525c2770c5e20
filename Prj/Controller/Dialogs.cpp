/*
 * Shows one message in the shared alert window, setting text and buttons anew because
 * completeButtonAction sets up the same window for its own question.
 */
#include "Prj/Controller/Controller.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/SIResource.h"

namespace ostrand {

void Controller::errorDialogShow(const std::string& message) {
  SIResource& res = SIResource::sharedSIResource();
  AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
  alert.setAlertMessage(message);
  alert.setTitleDefaultButton(res.TRMString("OK"), "OK");
  alert.setHiddenAlternateButton(false);
  alert.runModal();
}

}  // namespace ostrand
