// How the main thread answers the install thread: the dialog of each
// interrupted reason, the error dialog, the command-output window and the
// Stop control.
//
// Order matters when the run goes on: the state goes back to 0 before the
// answer is written, because the worker may interrupt again as soon as it
// sees the answer, and a late reset would swallow that interruption.
#include <cassert>

#include "Prj/Controller/Controller.h"
#include "Prj/progress/Progress.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/OutputErrorWinCtrl.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Controls.h"

namespace ostrand {

namespace ui = platform::ui;
using platform::format;

namespace {

// The installer's alert window with two buttons; true for the default one.
bool askWithAlertWindow(const std::string& message, const char* defaultKey, const char* alternateKey) {
  SIResource& res = SIResource::sharedSIResource();
  AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
  alert.setAlertMessage(message);
  alert.setTitleDefaultButton(res.TRMString(defaultKey), defaultKey);
  alert.setTitleAlternateButton(res.TRMString(alternateKey), alternateKey);
  alert.setHiddenAlternateButton(true);
  return alert.runModal() == kAlertDefaultButtonCode;
}

// The system's alert asking for another disc; true for OK.
bool askForDisc(const std::string& message, const std::string& detail) {
  SIResource& res = SIResource::sharedSIResource();
  ui::Alert alert;
  alert.setAlertStyle(ui::AlertStyle::Informational);
  alert.setMessageText(message);
  alert.setInformativeText(detail);
  alert.addButton(res.TRMString("OK"), "OK");
  alert.addButton(res.TRMString("Cancel"), "Cancel");
  return alert.runModal() == ui::kAlertFirstButtonReturn;
}

}  // namespace

void Controller::actionForInterruptedReason() {
  SIResource& res = SIResource::sharedSIResource();
  Progress& progress = Progress::sharedProgress();
  progress.stopTimeValue();

  auto stop = [this](int result) {
    invalidateRunTimers();
    if (result != kAnswerPending) _runState._dialogResult.store(result);
  };
  auto goOn = [this] {
    _runState._interruptedReason.store(kReasonNone);
    _runState._currentInstallState.store(kStateRunning);
  };
  auto goOnWith = [&](int result) {
    goOn();
    _runState._dialogResult.store(result);
  };

  const int reason = _runState._interruptedReason.load();
  switch (reason) {
    case kReasonNone:
      break;
    case kReasonStopPressed:
      if (askWithAlertWindow(res.TRMString("erm6"), "OK", "Cancel")) {
        stop(kAnswerFirst);
      } else {
        goOnWith(kAnswerSecond);
      }
      break;
    case kReasonInstallerFailed:
    case kReasonLockNotFixed:
    case kReasonArchiveFailed:
      stop(kAnswerPending);
      break;
    case kReasonNoSpace:
      errorDialogShow(res.TRMString("erm2"));
      stop(kAnswerFirst);
      break;
    case kReasonAppRunning:
      if (askWithAlertWindow(format(res.TRMString("erm1"), _runState._runningApp), "Retry", "Cancel")) {
        goOnWith(kAnswerFirst);
      } else {
        stop(kAnswerSecond);
      }
      break;
    case kReasonDeleteFile:
      goOn();
      _runState._dialogResult.store(askWithAlertWindow(_runState._deleteFileMessage, "YES", "NO")
                                        ? kAlertDefaultButtonCode
                                        : kAlertAlternateButtonCode);
      break;
    case kReasonErrorNumber:
      errorDialogShow(format(res.TRMString("erm100"), _runState._errorCode.load()));
      stop(kAnswerFirst);
      break;
    case kReasonRightsRefused:
      errorDialogShow(res.TRMString("err_access_error"));
      stop(kAnswerFirst);
      break;
    case kReasonFirstDisc:
    case kReasonWrongDisc: {
      std::string message =
          reason == kReasonFirstDisc
              ? format(res.TRMString("Msg_Media_Replacement_FirstOnly"), _runState._localizedItemName)
              : res.TRMString("Msg_Media_Replacement_Waring_FromSecond");
      if (askForDisc(message, format(res.TRMString("Msg_Media_Replacement_Common"), _runState._discName))) {
        goOnWith(kAnswerFirst);
      } else {
        stop(kAnswerSecond);
      }
      break;
    }
    default:
      // kReasonNoRun means no run has started; nothing else exists. Stopping the
      // timers keeps a release build from asking again ten times a second.
      platform::logText(platform::LogLevel::Error, "interruptedReasonError");
      assert(false && "interruptedReasonError");
      invalidateRunTimers();
  }
  progress.resumeTimeValue();
}

void Controller::errorDialogShow(const std::string& message) {
  SIResource& res = SIResource::sharedSIResource();
  AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
  alert.setAlertMessage(message);
  alert.setTitleDefaultButton(res.TRMString("OK"), "OK");
  alert.setHiddenAlternateButton(false);
  alert.runModal();
}

void Controller::showOutputError(const platform::PlistValue& info) {
  OutputErrorWinCtrl& window = OutputErrorWinCtrl::sharedOutputErrorWinCtrl();
  window.setMessage(info.stringFor("message"));
  window.setOutputText(info.stringFor("outputError"));
  window.runModal();
}

void Controller::setProgreeeStopButtonEnabled(bool enabled) {
  _runState._progreeeStopButtonEnabled.store(enabled);
  if (progreeeStopButton) progreeeStopButton->setEnabled(enabled);
}

void Controller::copyProgressCancelButtonAction() { setProgreeeStopButtonEnabled(false); }

}  // namespace ostrand
