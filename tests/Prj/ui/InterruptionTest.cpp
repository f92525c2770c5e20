/*
 * Covers what happens when an installation run is interrupted: the worker leaves a reason and
 * texts in the session's channel, the watch step on the main thread shows the matching dialog, and
 * the answer either resumes the run or leaves it stopped. Most of it is driven by a table with one
 * row per reason and answer, calling the watch step directly. Further tests cover the stop button,
 * the end of a run and the command output window, and the last one plays the whole exchange with a
 * real worker thread and timers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Prj/ui/AlertWinCtrl.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Controls.h"
#include "tests/support/ControllerFixture.h"

namespace ostrand {
namespace {

using platform::format;
using testing::ControllerFixture;

// One row of the table. The answers are the buttons the scripted user presses; the rest is what
// the dialog, the stored result and the run must then look like.
struct Case {
  const char* name;
  Reason reason;
  std::vector<std::string> answers;
  // The dialog shown: its window ("" for the system alert), message key and
  // button keys; no message key means no dialog.
  const char* window;
  const char* message;
  std::vector<const char*> buttons;
  Answer result;
  // Decides both the channel check and the timer check, so a run that goes on must have its timers
  // and one that does not must lack at least one of them.
  bool goesOn;  // reason and state back to 0, timers running
};

// Rows without a message expect no dialog and an answer that stays Pending. Dialogs with only an
// OK button need no scripted answer and give First. Either answer to the delete question lets the
// run go on, whereas Cancel ends it for a running application or a disc request but resumes it
// after a stop request.
const Case kCases[] = {
    {"StopConfirmed",
     Reason::StopPressed,
     {"OK"},
     "alertWindow",
     "erm6",
     {"OK", "Cancel"},
     Answer::First,
     false},
    {"StopWithdrawn",
     Reason::StopPressed,
     {"Cancel"},
     "alertWindow",
     "erm6",
     {"OK", "Cancel"},
     Answer::Second,
     true},
    {"InstallerFailed", Reason::InstallerFailed, {}, nullptr, nullptr, {}, Answer::Pending, false},
    {"NoSpace", Reason::NoSpace, {}, "alertWindow", "erm2", {"OK"}, Answer::First, false},
    {"AppRunningRetry",
     Reason::AppRunning,
     {"Retry"},
     "alertWindow",
     "erm1",
     {"Retry", "Cancel"},
     Answer::First,
     true},
    {"AppRunningCancel",
     Reason::AppRunning,
     {"Cancel"},
     "alertWindow",
     "erm1",
     {"Retry", "Cancel"},
     Answer::Second,
     false},
    {"LockNotFixed", Reason::LockNotFixed, {}, nullptr, nullptr, {}, Answer::Pending, false},
    {"DeleteYes",
     Reason::DeleteFile,
     {"YES"},
     "alertWindow",
     "delete",
     {"YES", "NO"},
     Answer::AlertDefault,
     true},
    {"DeleteNo",
     Reason::DeleteFile,
     {"NO"},
     "alertWindow",
     "delete",
     {"YES", "NO"},
     Answer::AlertAlternate,
     true},
    {"ArchiveFailed", Reason::ArchiveFailed, {}, nullptr, nullptr, {}, Answer::Pending, false},
    {"ErrorNumber", Reason::ErrorNumber, {}, "alertWindow", "erm100", {"OK"}, Answer::First, false},
    {"RightsRefused",
     Reason::RightsRefused,
     {},
     "alertWindow",
     "err_access_error",
     {"OK"},
     Answer::First,
     false},
    {"FirstDiscOK",
     Reason::FirstDisc,
     {"OK"},
     "",
     "Msg_Media_Replacement_FirstOnly",
     {"OK", "Cancel"},
     Answer::First,
     true},
    {"FirstDiscCancel",
     Reason::FirstDisc,
     {"Cancel"},
     "",
     "Msg_Media_Replacement_FirstOnly",
     {"OK", "Cancel"},
     Answer::Second,
     false},
    {"WrongDiscOK",
     Reason::WrongDisc,
     {"OK"},
     "",
     "Msg_Media_Replacement_Waring_FromSecond",
     {"OK", "Cancel"},
     Answer::First,
     true},
    {"WrongDiscCancel",
     Reason::WrongDisc,
     {"Cancel"},
     "",
     "Msg_Media_Replacement_Waring_FromSecond",
     {"OK", "Cancel"},
     Answer::Second,
     false},
};

// Cases print as their names (in test lists, not as bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Joins the controller fixture with the table, so every row runs against a controller of its own.
class InterruptionTest : public ControllerFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(InterruptionTest, ShowsTheReasonsDialogAndWritesTheAnswer) {
  const Case& c = GetParam();
  Controller& controller = start(c.answers);
  InterruptionTexts texts;
  // All texts are filled in for every reason, so a dialog that picked the wrong one would show up
  // in the message comparison.
  texts.runningApp = "Vistaro";
  texts.deleteFileMessage = "Delete the old manual?";
  texts.localizedItemName = "Vistaro Manual";
  texts.discName = "Disc 2";
  // The number is noted in every case but should appear only in the ErrorNumber message.
  controller._session.channel().noteError(static_cast<RunError>(42));
  // The timers must run before the interruption, otherwise the check that they are still set for a
  // resumed run could not hold.
  controller.startRunTimers();
  controller._session.channel().interrupt(c.reason, texts);

  // Called directly rather than by its timer, so the dialog has been answered by the time the call
  // returns.
  controller.watchInstallState();

  EXPECT_EQ(controller.getDialogResult(), c.result);
  EXPECT_EQ(controller._session.channel().phase() == RunPhase::Running &&
                controller._session.channel().reason() == Reason::None,
            c.goesOn);
  EXPECT_EQ(controller._watchInstallStateTimer != 0 && controller._progressTimer != 0, c.goesOn);

  auto dialogs = transcript("dialog");
  // The return is needed as well as the check: window and message are null in these rows and must
  // not reach the string comparisons below.
  if (c.message == nullptr) {
    EXPECT_TRUE(dialogs.empty());
    return;
  }
  ASSERT_EQ(dialogs.size(), 1u);
  const auto& d = dialogs[0];
  EXPECT_EQ(d.value("window", ""), c.window);
  std::vector<std::string> buttons;
  // The table holds string keys while the transcript holds the displayed words, so the keys are
  // looked up first.
  for (const char* key : c.buttons) buttons.push_back(text(key));
  EXPECT_EQ(d["buttons"].get<std::vector<std::string>>(), buttons);
  std::string message = d["text"];
  switch (c.reason) {
    case Reason::AppRunning:
      EXPECT_EQ(message, format(text("erm1"), "Vistaro"));
      break;
    case Reason::DeleteFile:
      EXPECT_EQ(message, "Delete the old manual?");
      break;
    case Reason::ErrorNumber:
      EXPECT_EQ(message, format(text("erm100"), 42));
      break;
    // Only the first-disc message takes the item name; the one for a wrong disc is compared
    // unformatted in the default branch.
    case Reason::FirstDisc:
      EXPECT_EQ(message, format(text(c.message), "Vistaro Manual"));
      break;
    default:
      EXPECT_EQ(message, text(c.message));
  }
  // Relies on the order of the enumeration: the disc reasons must stay at its end, or other
  // dialogs would be expected to carry a disc detail.
  if (c.reason >= Reason::FirstDisc) {
    EXPECT_EQ(d["detail"], format(text("Msg_Media_Replacement_Common"), "Disc 2"));
  }
}

// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryReason, InterruptionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerFixture, NoInterruptionShowsNothingAndLeavesTheRunAlone) {
  Controller& controller = start();
  // Pending is what an untouched result looks like, so the check below shows that no answer was
  // written.
  controller._session.channel().interrupt(Reason::None);
  controller.actionForInterruptedReason();
  EXPECT_TRUE(transcript("dialog").empty());
  EXPECT_EQ(controller.getDialogResult(), Answer::Pending);
}

TEST_F(ControllerFixture, TheStopControlRecordsARequestUntilTheRunGoesOn) {
  Controller& controller = start({"Cancel"});
  // The click only disables the button and asks nothing yet; the question comes when the run
  // itself raises the interruption.
  controller.progreeeStopButton->performClick();
  EXPECT_FALSE(controller.isProgreeeStopButtonEnabled());
  EXPECT_FALSE(controller.progreeeStopButton->isEnabled());
  // The run finds the request at the next item and asks.
  controller._session.channel().interrupt(Reason::StopPressed);
  controller.actionForInterruptedReason();
  ASSERT_EQ(controller.getDialogResult(), Answer::Second);
  // Withdrawing the stop does not by itself enable the button in this test; the setter does, and
  // it must reach the control on screen.
  controller.setProgreeeStopButtonEnabled(true);
  EXPECT_TRUE(controller.progreeeStopButton->isEnabled());
}

TEST_F(ControllerFixture, AFinishedRunStopsTheTimersAndMayBeQuitAgain) {
  Controller& controller = start();
  // Set beforehand so that the final check proves the watch step cleared it.
  controller._session.flags().setQuitRefused(true);
  controller.startRunTimers();
  // Finishing only changes the channel; the timers stop when the watch step next looks at it.
  controller._session.channel().finish();
  controller.watchInstallState();
  EXPECT_EQ(controller._progressTimer, 0u);
  EXPECT_EQ(controller._watchInstallStateTimer, 0u);
  EXPECT_FALSE(controller._session.flags().quitRefused());
}

TEST_F(ControllerFixture, TheCommandOutputWindowShowsTheMessageAndTheOutput) {
  Controller& controller = start();
  platform::PlistValue info;
  // The prepared message and the tool's raw output travel under separate keys; the output must
  // turn up in the detail text, under a fixed title.
  info.set("message", format(text("err_ditto_detail"), "Vistaro.zip"));
  info.set("outputError", "ditto: Vistaro.zip: damaged archive");
  controller.showOutputError(info);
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
  // Written by the worker without a lock, so it may be read only after the join.
  Answer seen = Answer::Pending;
  std::thread worker([&] {
    InterruptionTexts texts;
    texts.runningApp = "Vistaro";
    seen = controller._session.channel().interruptAndWait(Reason::AppRunning, nullptr, texts,
                                                          std::chrono::milliseconds(5));
  });
  // The main thread has to keep its loop turning, because the dialog comes from the watch timer
  // while the worker waits, polling every 5 ms. The 5 s limit bounds the wait for the answer.
  bool answered = platform::RunLoop::main().runUntil(
      [&] { return controller.getDialogResult() != Answer::Pending; }, std::chrono::milliseconds(5000));
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(seen, Answer::First);
  // Retry must have put the channel back to Running for the worker to carry on.
  EXPECT_EQ(controller._session.channel().phase(), RunPhase::Running);
  controller.invalidateRunTimers();
}

}  // namespace
}  // namespace ostrand
