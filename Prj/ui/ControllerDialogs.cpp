// How the main thread answers the install thread: the dialog of each
// interrupted reason, the error dialog, the command-output window and the
// Stop control.
//
// The channel's resume() comes before the answer when the run goes on
// (Prj/engine/RunSession.h says why).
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
  // Set on every call, because errorDialogShow leaves this button hidden on the same shared
  // window.
  alert.setHiddenAlternateButton(true);
  // Whatever code is not the default button's counts as the alternate answer.
  return alert.runModal() == kAlertDefaultButtonCode;
}

// The system's alert asking for another disc; true for OK.
bool askForDisc(const std::string& message, const std::string& detail) {
  SIResource& res = SIResource::sharedSIResource();
  ui::Alert alert;
  alert.setAlertStyle(ui::AlertStyle::Informational);
  alert.setMessageText(message);
  alert.setInformativeText(detail);
  // OK must be added first: the result is compared with the first button's return code.
  alert.addButton(res.TRMString("OK"), "OK");
  alert.addButton(res.TRMString("Cancel"), "Cancel");
  return alert.runModal() == ui::kAlertFirstButtonReturn;
}

}  // namespace

// Turns the channel's reason into a dialog and the outcome into an answer. A case must leave by
// break, since a return would skip the resumeTimeValue that pairs with the stopTimeValue before
// the switch.
void Controller::actionForInterruptedReason() {
  SIResource& res = SIResource::sharedSIResource();
  Progress& progress = Progress::sharedProgress();
  progress.stopTimeValue();

  RunChannel& channel = _session.channel();
  // For reasons that end the run. Answer::Pending here means that the timers stop but no answer is
  // sent.
  auto stop = [this, &channel](Answer result) {
    invalidateRunTimers();
    if (result != Answer::Pending) channel.answer(result);
  };
  // Unlike stop, this leaves the run timers alone, because the run continues.
  auto goOnWith = [&channel](Answer result) {
    channel.resume();
    channel.answer(result);
  };

  // Read once, so that the switch and the later test in the disc case work on the same value.
  const Reason reason = channel.reason();
  switch (reason) {
    case Reason::None:
      break;
    case Reason::StopPressed:
      // The answers are relative to the question asked: here First confirms the stop and Second
      // goes on, whereas for AppRunning First is the retry that goes on.
      if (askWithAlertWindow(res.TRMString("erm6"), "OK", "Cancel")) {
        stop(Answer::First);
      } else {
        goOnWith(Answer::Second);
      }
      break;
    case Reason::InstallerFailed:
    case Reason::LockNotFixed:
    case Reason::ArchiveFailed:
      // No dialog and no answer for these three; only the timers end.
      stop(Answer::Pending);
      break;
    case Reason::NoSpace:
      // The dialog is modal, so the timers stop and the answer goes out only after it has been
      // closed.
      errorDialogShow(res.TRMString("erm2"));
      stop(Answer::First);
      break;
    case Reason::AppRunning:
      if (askWithAlertWindow(format(res.TRMString("erm1"), channel.texts().runningApp), "Retry", "Cancel")) {
        goOnWith(Answer::First);
      } else {
        stop(Answer::Second);
      }
      break;
    case Reason::DeleteFile:
      // Both choices let the run go on, so resume is called once before the question; the answer
      // itself follows when the window closes.
      channel.resume();
      channel.answer(askWithAlertWindow(channel.texts().deleteFileMessage, "YES", "NO")
                         ? Answer::AlertDefault
                         : Answer::AlertAlternate);
      break;
    case Reason::ErrorNumber:
      errorDialogShow(format(res.TRMString("erm100"), number(channel.error())));
      stop(Answer::First);
      break;
    case Reason::RightsRefused:
      errorDialogShow(res.TRMString("err_access_error"));
      stop(Answer::First);
      break;
    case Reason::FirstDisc:
    case Reason::WrongDisc: {
      // Only the first-disc text takes the item's name; the other is used as it stands. The disc's
      // name goes into the detail text for both.
      std::string message =
          reason == Reason::FirstDisc
              ? format(res.TRMString("Msg_Media_Replacement_FirstOnly"), channel.texts().localizedItemName)
              : res.TRMString("Msg_Media_Replacement_Waring_FromSecond");
      if (askForDisc(message,
                     format(res.TRMString("Msg_Media_Replacement_Common"), channel.texts().discName))) {
        goOnWith(Answer::First);
      } else {
        stop(Answer::Second);
      }
      break;
    }
    case Reason::NoRun:
      // No run has started, so nothing can be pending. Stopping the timers
      // keeps the watch from asking again ten times a second.
      platform::logText(platform::LogLevel::Error, "interruptedReasonError");
      invalidateRunTimers();
      break;
  }
  progress.resumeTimeValue();
}

void Controller::errorDialogShow(const std::string& message) {
  SIResource& res = SIResource::sharedSIResource();
  AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
  alert.setAlertMessage(message);
  alert.setTitleDefaultButton(res.TRMString("OK"), "OK");
  alert.setHiddenAlternateButton(false);
  // The result is dropped because, with the alternate button hidden, there is no choice to report.
  alert.runModal();
}

// The window is a shared one, so both texts are replaced before each run; otherwise those of an
// earlier command could still show.
void Controller::showOutputError(const platform::PlistValue& info) {
  OutputErrorWinCtrl& window = OutputErrorWinCtrl::sharedOutputErrorWinCtrl();
  window.setMessage(info.stringFor("message"));
  window.setOutputText(info.stringFor("outputError"));
  window.runModal();
}

// The session's flag is set even when there is no button to update, so the state does not depend
// on the control being there.
void Controller::setProgreeeStopButtonEnabled(bool enabled) {
  _session.flags().setStopButtonEnabled(enabled);
  if (progreeeStopButton) progreeeStopButton->setEnabled(enabled);
}

// Goes through the setter so that the flag and the button change together; no answer is sent to
// the channel from here.
void Controller::copyProgressCancelButtonAction() { setProgreeeStopButtonEnabled(false); }

}  // namespace ostrand
