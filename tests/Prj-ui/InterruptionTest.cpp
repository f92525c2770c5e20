/*
 * Checks how the controller turns an interruption of the run into a dialog and an answer. A test
 * sets a reason and a run state in _runState, lets the watch or the action method react, and then
 * looks at the recorded dialogs, the dialog result and the timers. The table of reasons goes
 * through one parameterised body. The single tests after it cover a missing reason, the stop
 * control, a finished run, the command output window and a worker waiting on its own thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Prj/ui/AlertWinCtrl.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Controls.h"
#include "tests/Prj-ui/ControllerFixture.h"

namespace ostrand {
namespace {

using platform::format;
using testing::ControllerFixture;

// One interruption and what must follow from it. The answers are button keys handed to the fixture
// before the run is interrupted, and the buttons are keys as well, looked up with text() before
// they are compared.
struct Case {
  const char* name;
  int reason;
  std::vector<std::string> answers;
  // The dialog shown: its window ("" for the system alert), message key and
  // button keys; no message key means no dialog.
  const char* window;
  // Null ends the test body after the check that no dialog appeared, so window and buttons are not
  // looked at in such a row.
  const char* message;
  std::vector<const char*> buttons;
  int result;
  bool goesOn;  // reason and state back to 0, timers running
};

// Rows without a dialog expect kAnswerPending, as nobody was asked. Rows whose sole button is OK
// need no scripted answer and still end with kAnswerFirst. The two delete rows expect the alert
// codes instead, and both go on: NO is a valid answer there and does not cancel the run.
const Case kCases[] = {
    {"StopConfirmed",
     kReasonStopPressed,
     {"OK"},
     "alertWindow",
     "erm6",
     {"OK", "Cancel"},
     kAnswerFirst,
     false},
    {"StopWithdrawn",
     kReasonStopPressed,
     {"Cancel"},
     "alertWindow",
     "erm6",
     {"OK", "Cancel"},
     kAnswerSecond,
     true},
    {"InstallerFailed", kReasonInstallerFailed, {}, nullptr, nullptr, {}, kAnswerPending, false},
    {"NoSpace", kReasonNoSpace, {}, "alertWindow", "erm2", {"OK"}, kAnswerFirst, false},
    {"AppRunningRetry",
     kReasonAppRunning,
     {"Retry"},
     "alertWindow",
     "erm1",
     {"Retry", "Cancel"},
     kAnswerFirst,
     true},
    {"AppRunningCancel",
     kReasonAppRunning,
     {"Cancel"},
     "alertWindow",
     "erm1",
     {"Retry", "Cancel"},
     kAnswerSecond,
     false},
    {"LockNotFixed", kReasonLockNotFixed, {}, nullptr, nullptr, {}, kAnswerPending, false},
    {"DeleteYes",
     kReasonDeleteFile,
     {"YES"},
     "alertWindow",
     "delete",
     {"YES", "NO"},
     kAlertDefaultButtonCode,
     true},
    {"DeleteNo",
     kReasonDeleteFile,
     {"NO"},
     "alertWindow",
     "delete",
     {"YES", "NO"},
     kAlertAlternateButtonCode,
     true},
    {"ArchiveFailed", kReasonArchiveFailed, {}, nullptr, nullptr, {}, kAnswerPending, false},
    {"ErrorNumber", kReasonErrorNumber, {}, "alertWindow", "erm100", {"OK"}, kAnswerFirst, false},
    {"RightsRefused",
     kReasonRightsRefused,
     {},
     "alertWindow",
     "err_access_error",
     {"OK"},
     kAnswerFirst,
     false},
    {"FirstDiscOK",
     kReasonFirstDisc,
     {"OK"},
     "",
     "Msg_Media_Replacement_FirstOnly",
     {"OK", "Cancel"},
     kAnswerFirst,
     true},
    {"FirstDiscCancel",
     kReasonFirstDisc,
     {"Cancel"},
     "",
     "Msg_Media_Replacement_FirstOnly",
     {"OK", "Cancel"},
     kAnswerSecond,
     false},
    {"WrongDiscOK",
     kReasonWrongDisc,
     {"OK"},
     "",
     "Msg_Media_Replacement_Waring_FromSecond",
     {"OK", "Cancel"},
     kAnswerFirst,
     true},
    {"WrongDiscCancel",
     kReasonWrongDisc,
     {"Cancel"},
     "",
     "Msg_Media_Replacement_Waring_FromSecond",
     {"OK", "Cancel"},
     kAnswerSecond,
     false},
};

// Cases print as their names (in test lists, not as bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Joins the fixture that starts the controller with the table parameter, so TEST_P can use both
// start() and GetParam().
class InterruptionTest : public ControllerFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(InterruptionTest, ShowsTheReasonsDialogAndWritesTheAnswer) {
  const Case& c = GetParam();
  Controller& controller = start(c.answers);
  // The texts below are filled in for each reason, though a given dialog uses only some of them;
  // the distinct values show which field reached which message.
  controller._runState._runningApp = "Vistaro";
  controller._runState._deleteFileMessage = "Delete the old manual?";
  controller._runState._localizedItemName = "Vistaro Manual";
  controller._runState._discName = "Disc 2";
  controller._runState._errorCode.store(42);
  controller.startRunTimers();
  controller._runState._interruptedReason.store(c.reason);
  // Stored last and with release order, so that a reader that acquires this state also sees the
  // reason and the texts written before it.
  controller._runState._currentInstallState.store(kStateInterrupted, std::memory_order_release);

  // Called directly rather than through its timer, so the checks below need no running loop.
  controller.watchInstallState();

  EXPECT_EQ(controller.getDialogResult(), c.result);
  // Both values must be back for the run to count as going on; a state reset with the reason still
  // set would give false here.
  EXPECT_EQ(controller._runState._currentInstallState.load() == kStateRunning &&
                controller._runState._interruptedReason.load() == kReasonNone,
            c.goesOn);
  // The two timers are expected to stop or run together with the run: a nonzero value means a live
  // timer.
  EXPECT_EQ(controller._watchInstallStateTimer != 0 && controller._progressTimer != 0, c.goesOn);

  auto dialogs = transcript("dialog");
  if (c.message == nullptr) {
    EXPECT_TRUE(dialogs.empty());
    return;
  }
  // ASSERT rather than EXPECT, because the next line indexes the first dialog.
  ASSERT_EQ(dialogs.size(), 1u);
  const auto& d = dialogs[0];
  EXPECT_EQ(d.value("window", ""), c.window);
  std::vector<std::string> buttons;
  for (const char* key : c.buttons) buttons.push_back(text(key));
  EXPECT_EQ(d["buttons"].get<std::vector<std::string>>(), buttons);
  std::string message = d["text"];
  // The cases listed here have a message built from run data or taken whole from it. The default
  // covers messages shown exactly as the string table holds them.
  switch (c.reason) {
    case kReasonAppRunning:
      EXPECT_EQ(message, format(text("erm1"), "Vistaro"));
      break;
    case kReasonDeleteFile:
      EXPECT_EQ(message, "Delete the old manual?");
      break;
    case kReasonErrorNumber:
      EXPECT_EQ(message, format(text("erm100"), 42));
      break;
    case kReasonFirstDisc:
      EXPECT_EQ(message, format(text(c.message), "Vistaro Manual"));
      break;
    default:
      EXPECT_EQ(message, text(c.message));
  }
  // Compares by number, so this depends on the order of the reasons: from kReasonFirstDisc upwards
  // a dialog must also carry a detail line naming the disc.
  if (c.reason >= kReasonFirstDisc) {
    EXPECT_EQ(d["detail"], format(text("Msg_Media_Replacement_Common"), "Disc 2"));
  }
}

// The row name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EveryReason, InterruptionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerFixture, NoInterruptionShowsNothingAndLeavesTheRunAlone) {
  Controller& controller = start();
  // The state says interrupted but no reason is given, which must neither open a dialog nor write
  // an answer.
  controller._runState._interruptedReason.store(kReasonNone);
  controller._runState._currentInstallState.store(kStateInterrupted);
  controller.actionForInterruptedReason();
  EXPECT_TRUE(transcript("dialog").empty());
  EXPECT_EQ(controller.getDialogResult(), kAnswerPending);
}

TEST_F(ControllerFixture, TheStopControlRecordsARequestUntilTheRunGoesOn) {
  Controller& controller = start({"Cancel"});
  // The click alone disables the control, both in the controller's own flag and in the button; the
  // question comes only with the interruption below.
  controller.progreeeStopButton->performClick();
  EXPECT_FALSE(controller.isProgreeeStopButtonEnabled());
  EXPECT_FALSE(controller.progreeeStopButton->isEnabled());
  // The run finds the request at the next item and asks.
  controller._runState._interruptedReason.store(1);
  controller._runState._currentInstallState.store(2, std::memory_order_release);
  controller.actionForInterruptedReason();
  // Cancel is the second button, hence 2. The control is then enabled again by an explicit call.
  ASSERT_EQ(controller.getDialogResult(), 2);
  controller.setProgreeeStopButtonEnabled(true);
  EXPECT_TRUE(controller.progreeeStopButton->isEnabled());
}

TEST_F(ControllerFixture, AFinishedRunStopsTheTimersAndMayBeQuitAgain) {
  Controller& controller = start();
  // Starts at 1 so that the check for 0 at the end proves that the finished state cleared it.
  controller._runState._notTerminate.store(1);
  controller.startRunTimers();
  controller._runState._currentInstallState.store(1, std::memory_order_release);
  controller.watchInstallState();
  EXPECT_EQ(controller._progressTimer, 0u);
  EXPECT_EQ(controller._watchInstallStateTimer, 0u);
  EXPECT_EQ(controller._runState._notTerminate.load(), 0);
}

TEST_F(ControllerFixture, TheCommandOutputWindowShowsTheMessageAndTheOutput) {
  Controller& controller = start();
  platform::PlistValue info;
  info.set("message", format(text("err_ditto_detail"), "Vistaro.zip"));
  info.set("outputError", "ditto: Vistaro.zip: damaged archive");
  controller.showOutputError(info);
  // The heading is the fixed title, while the command's output has to turn up within the detail.
  auto dialogs = transcript("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["window"], "OutputErrorWindow");
  EXPECT_EQ(dialogs[0]["text"], text("err_ditto_title"));
  EXPECT_NE(dialogs[0]["detail"].get<std::string>().find("damaged archive"), std::string::npos);
  EXPECT_EQ(dialogs[0]["answer"], text("OK"));
}

// The worker's side of the protocol on a thread of its own, the main thread
// running its loop: the watch timer brings up the dialog and the worker
// reads the answer.
TEST_F(ControllerFixture, AWaitingWorkerGetsTheAnswerThroughTheWatchTimer) {
  Controller& controller = start({"Retry"});
  controller.startRunTimers();
  int seen = 0;
  // The worker captures locals by reference, so it must be joined before the test returns.
  std::thread worker([&] {
    controller._runState._runningApp = "Vistaro";
    // The pending value goes in before the state is published; a later reset could wipe out an
    // answer already given.
    controller._runState._dialogResult.store(0);
    controller._runState._interruptedReason.store(4);
    controller._runState._currentInstallState.store(2, std::memory_order_release);
    while (controller.getDialogResult() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen = controller.getDialogResult();
  });
  // The dialog is brought up by a timer on this loop, so the main thread has to run it while the
  // worker polls.
  bool answered = platform::RunLoop::main().runUntil([&] { return controller.getDialogResult() != 0; },
                                                     std::chrono::milliseconds(5000));
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(seen, 1);
  // Retry lets the run go on, so the state is back to 0 and the timers still need stopping by
  // hand.
  EXPECT_EQ(controller._runState._currentInstallState.load(), 0);
  controller.invalidateRunTimers();
}

}  // namespace
}  // namespace ostrand
