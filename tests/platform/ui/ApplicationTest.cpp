/*
 * Drives an Application with the headless back end through quitting, hiding, windows and menus,
 * and checks the transcript lines it leaves. Quitting goes through a delegate that can refuse,
 * agree or put off its answer; run returns the exit status once the quit has gone through. The
 * tests of back end selection check the choice of a name apart from the making of the back end.
 * One of them sets an environment variable, which it has to clear again at its end.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class ApplicationTest : public UiFixture {};

// Gives whatever answer the test has put in reply and counts the questions, so a test can change
// its mind between two attempts to quit.
class VetoDelegate : public ApplicationDelegate {
 public:
  TerminateReply applicationShouldTerminate(Application&) override {
    ++asked;
    return reply;
  }
  void applicationWillTerminate(Application&) override { will_terminate = true; }
  TerminateReply reply = TerminateReply::Cancel;
  int asked = 0;
  bool will_terminate = false;
};

TEST_F(ApplicationTest, DelegateVetoesThenAllowsTermination) {
  Application app(std::make_unique<HeadlessBackend>());
  VetoDelegate delegate;
  app.setDelegate(&delegate);
  EXPECT_FALSE(app.terminate(100));
  EXPECT_FALSE(app.isTerminated());
  // A refused quit must leave no trace, not even an exit line.
  EXPECT_TRUE(transcript().empty());

  delegate.reply = TerminateReply::Now;
  // The second attempt brings its own status; the 100 of the refused one must not show up later.
  EXPECT_TRUE(app.terminate(200));
  EXPECT_TRUE(delegate.will_terminate);
  EXPECT_EQ(app.run(), 200);  // already terminated: returns at once
  EXPECT_EQ(delegate.asked, 2);
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"exit","status":200})"));
}

TEST_F(ApplicationTest, TerminateLaterWaitsForTheReply) {
  Application app(std::make_unique<HeadlessBackend>());
  VetoDelegate delegate;
  delegate.reply = TerminateReply::Later;
  app.setDelegate(&delegate);
  EXPECT_FALSE(app.terminate(3));
  // The first question is still open, so this request is turned down without asking the delegate
  // again. The status in the end is the 3 of the first request, not 4.
  EXPECT_FALSE(app.terminate(4));  // one question at a time
  EXPECT_EQ(delegate.asked, 1);
  app.replyToApplicationShouldTerminate(true);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_EQ(app.exitStatus(), 3);
}

TEST_F(ApplicationTest, MainLoopRunsQueuedWorkUntilTerminated) {
  Application app(std::make_unique<HeadlessBackend>());
  int ran = 0;
  RunLoop::main().performOnMainThread([&] { ++ran; }, false);
  // Queued before the loop starts and after the counter, so the loop has work at once and ends by
  // itself; without it run would have nothing to end it.
  RunLoop::main().performOnMainThread([&] { app.terminate(7); }, false);
  EXPECT_EQ(app.run(), 7);
  EXPECT_EQ(ran, 1);
}

TEST_F(ApplicationTest, AttentionActivateAndHideAreRecorded) {
  Application app(std::make_unique<HeadlessBackend>());
  VetoDelegate delegate;
  app.setDelegate(&delegate);
  app.requestUserAttention(AttentionRequest::Critical);
  app.hide();
  app.hide();  // already hidden: nothing new
  EXPECT_TRUE(app.isHidden());
  // Two lines come from this one call, unhide and then activate, because the application is hidden
  // at this point.
  app.activateIgnoringOtherApps(true);  // brings a hidden application back
  EXPECT_FALSE(app.isHidden());
  std::vector<std::string> kinds;
  for (const auto& line : transcript()) kinds.push_back(line["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"attention", "hide", "unhide", "activate"}));
  EXPECT_EQ(transcript()[0]["request"], "critical");
}

TEST_F(ApplicationTest, WindowVisibilityChangesAreRecordedOnce) {
  Application app(std::make_unique<HeadlessBackend>());
  Window window("MainMenu", "Ostrand");
  EXPECT_EQ(window.peer(), nullptr);  // nothing to show headless
  window.makeKeyAndOrderFront();
  // The window is already visible, so this adds no line; only the two real changes, shown and
  // hidden, are recorded.
  window.orderFront();
  window.orderOut();
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"window","name":"MainMenu","visible":true})"));
  EXPECT_EQ(lines[1]["visible"], false);
}

// A known setting wins over the display: qt is chosen even without one. An empty or unknown
// setting counts as none, so the display decides, as with cocoa and no display, which gives
// headless.
TEST(BackendSelection, SettingFirstThenDisplay) {
  struct Case {
    std::optional<std::string> setting;
    bool display;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, false, "headless"},
      {std::nullopt, true, "qt"},
      {"headless", true, "headless"},
      {"qt", false, "qt"},
      {"", true, "qt"},
      {"cocoa", false, "headless"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backendNameFor(c.setting, c.display), c.expected) << c.setting.value_or("(unset)") << c.display;
  }
}

TEST_F(ApplicationTest, ProgramWithoutQtRunsHeadlessWhateverTheSetting) {
  setenv("OSTRAND_UI", "qt", 1);
  // The name tells what was asked for, while makeBackend falls back to headless when that back end
  // is not registered.
  EXPECT_EQ(backendName(), "qt");
  EXPECT_EQ(makeBackend()->name(), "headless");  // this test program registers no Qt
  setenv("OSTRAND_UI", "headless", 1);
  EXPECT_EQ(makeBackend()->name(), "headless");
  // Cleared so that later tests in the same process do not inherit the setting.
  unsetenv("OSTRAND_UI");
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

// Refuses only the item that quits, and only while busy, so the test can see that other items stay
// enabled.
class QuitRefusingDelegate : public ApplicationDelegate {
 public:
  bool validateMenuItem(const MenuItem& item) override {
    return !(busy && item.action() == MenuItem::Action::Terminate);
  }
  bool busy = true;
};

TEST_F(ApplicationTest, DelegateDisablesQuitWhileBusy) {
  Application app(std::make_unique<HeadlessBackend>());
  QuitRefusingDelegate delegate;
  app.setDelegate(&delegate);
  MenuItem* quit = app.mainMenu().item(MenuItem::Action::Terminate);
  ASSERT_NE(quit, nullptr);
  quit->setTitle("Quit Ostrand");
  app.updateMenus();
  EXPECT_FALSE(quit->isEnabled());
  EXPECT_TRUE(app.mainMenu().item(MenuItem::Action::Hide)->isEnabled());
  // Performing a disabled item must do nothing, even when it is called directly and not through a
  // click.
  app.mainMenu().perform(*quit, app);
  EXPECT_FALSE(app.isTerminated());
  delegate.busy = false;
  // The delegate's answer may have changed, so the menus are brought up to date before the item is
  // tried again.
  app.updateMenus();
  app.mainMenu().perform(*quit, app);
  EXPECT_TRUE(app.isTerminated());
}

}  // namespace
}  // namespace platform::ui
