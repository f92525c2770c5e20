/*
 * Runs alerts against a headless back end that takes its answers from a list instead of a user.
 * The list goes in when the Application is made, each dialog uses up one answer, and the result
 * comes back as a return code and as a line in the transcript. An Application must therefore exist
 * before an alert is run. The last test watches the run loop's mode while a dialog is open.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class AlertTest : public UiFixture {};

// Each button has a shown title and a key that stays the same whatever the language. The order
// counts: the first is the default, and the codes 1000, 1001 and 1002 follow it.
Alert threeButtonAlert() {
  Alert alert;
  alert.setMessageText("Quit the running application?");
  alert.setInformativeText("Vistaro is open.");
  alert.addButton("Wiederholen", "Retry");
  alert.addButton("Abbrechen", "Cancel");
  alert.addButton("Später", "Later");
  return alert;
}

TEST_F(AlertTest, AnswersByTitleByKeyAndDefaultWhenUsedUp) {
  struct Case {
    std::vector<std::string> answers;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {{"Abbrechen", "Später", "Wiederholen"}, {1001, 1002, 1000}},  // by title
      {{"Cancel", "Later", "Retry"}, {1001, 1002, 1000}},            // by key
      {{"Later"}, {1002, 1000, 1000}},                               // then the default button
      {{"Ignore", "Cancel"}, {1000, 1001, 1000}},                    // a name of no button: default
  };
  for (const auto& c : cases) {
    // A new Application for each row, so that answers left from one row cannot reach the next.
    Application app(std::make_unique<HeadlessBackend>(c.answers));
    std::vector<int> codes;
    // Three dialogs whatever the row holds. With only Later given, the first returns 1002 and the
    // other two fall back to 1000. A name that fits no button is used up too: Ignore gives 1000
    // and Cancel then answers the second dialog.
    for (int i = 0; i < 3; ++i) codes.push_back(threeButtonAlert().runModal());
    EXPECT_EQ(codes, c.codes) << ::testing::PrintToString(c.answers);
  }
}

TEST_F(AlertTest, TranscriptLineShowsTextsButtonsAndAnswer) {
  Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{"Cancel"}));
  // Answered by key, yet the transcript line below must hold the title, Abbrechen.
  EXPECT_EQ(threeButtonAlert().runModal(), kAlertSecondButtonReturn);
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"dialog","text":"Quit the running application?",
      "detail":"Vistaro is open.","buttons":["Wiederholen","Abbrechen","Später"],"answer":"Abbrechen"})"));
}

TEST_F(AlertTest, AtMostThreeButtonsAndOkWhenNone) {
  Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{"Fourth", "OK"}));
  Alert crowded = threeButtonAlert();
  crowded.addButton("Fourth");
  // The fourth button is dropped, so the answer Fourth matches nothing and the first button is
  // returned. The answer OK is then left for the alert without buttons.
  EXPECT_EQ(crowded.request().buttons.size(), 3u);
  EXPECT_EQ(crowded.runModal(), kAlertFirstButtonReturn);
  Alert bare;
  bare.setMessageText("Done");
  EXPECT_EQ(bare.runModal(), kAlertFirstButtonReturn);
  EXPECT_EQ(transcript().back()["buttons"], nlohmann::json::parse(R"(["OK"])"));
}

// The older form returns a code for the role of a button, not its place. An empty text leaves the
// button out, so other without alternate is the second button but still returns the code for
// other.
TEST_F(AlertTest, PanelFormAnswersTheOlderCodes) {
  struct Case {
    std::string answer;
    ButtonText alternate, other;
    int code;
  };
  const Case cases[] = {
      {"OK", {"Choose", "DIALOG_Alt"}, {}, kAlertDefaultReturn},
      {"DIALOG_Alt", {"Choose", "DIALOG_Alt"}, {}, kAlertAlternateReturn},
      {"Other", {"Choose", "DIALOG_Alt"}, {"Other", ""}, kAlertOtherReturn},
      {"Other", {}, {"Other", ""}, kAlertOtherReturn},  // other without alternate
      {"Choose", {}, {}, kAlertDefaultReturn},          // no such button
  };
  for (const auto& c : cases) {
    Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{c.answer}));
    EXPECT_EQ(runAlertPanel(AlertStyle::Critical, "Read me", "It cannot be opened.", {"OK", "DIALOG_OK"},
                            c.alternate, c.other),
              c.code)
        << c.answer;
  }
  // The transcript outlives the applications made in the loop. The panel's title is recorded as
  // the text and its message as the detail.
  auto last = transcript().back();
  EXPECT_EQ(last["text"], "Read me");
  EXPECT_EQ(last["detail"], "It cannot be opened.");
}

// A back end that notes the run loop's mode while its dialog is open.
class ModeRecordingBackend : public HeadlessBackend {
 public:
  size_t runAlert(const AlertRequest& request) override {
    // Must be read before the call below, which returns only once the dialog has been answered.
    mode_during_dialog = RunLoop::main().currentMode();
    return HeadlessBackend::runAlert(request);
  }
  RunLoop::Mode mode_during_dialog = RunLoop::Mode::Default;
};

TEST_F(AlertTest, RunsInTheModalModeOfTheMainLoop) {
  auto backend = std::make_unique<ModeRecordingBackend>();
  // Taken before the move, which leaves the unique pointer empty. It stays good while app, the new
  // owner, lives.
  auto* recording = backend.get();
  Application app(std::move(backend));
  ASSERT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::Default);
  threeButtonAlert().runModal();
  // The field starts as Default, so this also fails if the dialog never reached the back end.
  EXPECT_EQ(recording->mode_during_dialog, RunLoop::Mode::Modal);
  EXPECT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::Default);
}

}  // namespace
}  // namespace platform::ui
