/*
 * Drives windows, controls, sheets and modal runs through the headless backend, with no screen.
 * Scripted answers pick the button to press in a modal run, the button's action ends the run with
 * a code, and the transcript shows what was asked and answered. Other tests call the controls
 * directly and check the state they keep, how views detach from each other when destroyed, and how
 * presses wait for the run loop. Each test makes its Application before it uses a control.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Unattended.h"
#include "platform/ui/Window.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class WindowControlsTest : public UiFixture {};

// A two-button alert window in the manner of a window controller: each
// button orders the window out and ends the modal run with its own code.
struct AlertWindow {
  Window window{"alertWindow"};
  TextField message{TextField::Kind::Label, "Delete the old manual?"};
  // The first string is the title shown, the second the key; a scripted answer may use either.
  Button yes{"Ja", "YES"};
  Button no{"Nein", "NO"};
  explicit AlertWindow(Application& app) {
    window.contentView().addSubview(message);
    window.contentView().addSubview(yes);
    window.contentView().addSubview(no);
    yes.setDefault(true);
    // The actions capture this object and app by reference, so an AlertWindow must stay where it
    // was built and must not be run after app is gone.
    yes.setAction([&](Button&) {
      window.orderOut();
      app.stopModalWithCode(132);
    });
    no.setAction([&](Button&) {
      window.orderOut();
      app.stopModalWithCode(133);
    });
  }
};

TEST_F(WindowControlsTest, ModalWindowAnsweredByKeyTitleOrDefault) {
  // "NO" is the key of the second button and "Ja" the title of the first, so the runs end with 133
  // and then 132. The third run finds the queue empty.
  Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{"NO", "Ja"}));
  AlertWindow alert(app);
  EXPECT_EQ(app.runModalForWindow(alert.window), 133);  // by key
  EXPECT_FALSE(alert.window.isVisible());
  EXPECT_EQ(app.runModalForWindow(alert.window), 132);  // by title
  // A hidden button is no longer offered, so the third dialog lists "Ja" alone.
  alert.no.setHidden(true);
  EXPECT_EQ(app.runModalForWindow(alert.window), 132);  // used up: the default button
  auto lines = transcript();
  std::vector<nlohmann::json> dialogs;
  // Showing the window writes lines of another kind, so the dialog lines are picked out first.
  for (const auto& line : lines) {
    if (line["kind"] == "dialog") dialogs.push_back(line);
  }
  ASSERT_EQ(dialogs.size(), 3u);
  // The record holds the title of the pressed button, "Nein", though the script named it by its
  // key.
  EXPECT_EQ(dialogs[0], nlohmann::json::parse(R"({"kind":"dialog","window":"alertWindow",
      "text":"Delete the old manual?","detail":"","buttons":["Ja","Nein"],"answer":"Nein"})"));
  EXPECT_EQ(dialogs[2]["buttons"], nlohmann::json::parse(R"(["Ja"])"));
  EXPECT_EQ(lines.front(), nlohmann::json::parse(R"({"kind":"window","name":"alertWindow","visible":true})"));
}

// The button has no action, so pressing it leaves the modal run going. The run must then give up
// with the abort code instead of waiting forever, and leave no modal window behind.
TEST_F(WindowControlsTest, ButtonThatDoesNotStopTheRunAborts) {
  Application app(std::make_unique<HeadlessBackend>());
  Window window("w");
  Button idle("Idle");
  window.contentView().addSubview(idle);
  EXPECT_EQ(app.runModalForWindow(window), kModalResponseAbort);
  EXPECT_EQ(app.modalWindow(), nullptr);
}

TEST_F(WindowControlsTest, RadioButtonsOfOneViewExcludeEachOther) {
  Application app(std::make_unique<HeadlessBackend>());
  // Sharing a superview is what ties the two radio buttons together. The check box in the same
  // view is left out of that and toggles by itself: two clicks bring it back to off.
  View group;
  Button yes("Yes", "", Button::Kind::Radio), no("No", "", Button::Kind::Radio);
  Button box("Remember", "", Button::Kind::CheckBox);
  group.addSubview(yes);
  group.addSubview(no);
  group.addSubview(box);
  yes.performClick();
  no.performClick();
  EXPECT_FALSE(yes.isOn());
  EXPECT_TRUE(no.isOn());
  box.performClick();
  box.performClick();
  EXPECT_FALSE(box.isOn());
  int clicks = 0;
  // A disabled button ignores performClick(), so its action must not run.
  yes.setAction([&](Button&) { ++clicks; });
  yes.setEnabled(false);
  yes.performClick();
  EXPECT_EQ(clicks, 0);
}

TEST_F(WindowControlsTest, TabPagesAreRecordedAndUnknownOnesIgnored) {
  Application app(std::make_unique<HeadlessBackend>());
  TabView tabs;
  tabs.addPage("1", "Progress");
  View& result = tabs.addPage("3", "Result");
  // The first page added becomes the selected one without a transcript line. Selecting "3" writes
  // the one line expected below, and the unknown "9" changes and writes nothing.
  EXPECT_EQ(tabs.selectedIdentifier(), "1");
  tabs.selectTabViewItemWithIdentifier("3");
  tabs.selectTabViewItemWithIdentifier("9");
  EXPECT_EQ(tabs.selectedIdentifier(), "3");
  EXPECT_EQ(tabs.page("3"), &result);
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"page","id":"3"})"));
}

class Results : public TableDataSource {
 public:
  int numberOfRows(TableView&) override { return 2; }
  // Column identifier plus row number makes a swapped row or column visible: "result" in row 1
  // gives "result1".
  std::string objectValue(TableView&, const std::string& column, int row) override {
    return column + std::to_string(row);
  }
};

TEST_F(WindowControlsTest, TableRowsComeFromTheDataSource) {
  Application app(std::make_unique<HeadlessBackend>());
  TableView table;
  EXPECT_TRUE(table.rows().empty());
  Results source;
  table.setDataSource(&source);
  table.addColumn("name", "Name", true);
  table.addColumn("result", "Result");
  EXPECT_EQ(table.rows(),
            (std::vector<std::vector<std::string>>{{"name0", "result0"}, {"name1", "result1"}}));
}

TEST_F(WindowControlsTest, ProgressValueStaysInItsRange) {
  Application app(std::make_unique<HeadlessBackend>());
  ProgressIndicator bar;
  bar.setMaxValue(50);
  // With a maximum of 50, 75 is cut to 50; the minimum is left at its default, so -1 is raised to
  // 0.
  bar.setDoubleValue(75);
  EXPECT_EQ(bar.doubleValue(), 50);
  bar.setDoubleValue(-1);
  EXPECT_EQ(bar.doubleValue(), 0);
}

TEST_F(WindowControlsTest, SheetEndsOnceWithItsCode) {
  Application app(std::make_unique<HeadlessBackend>());
  Window main("MainMenu"), sheet("calculatingPanel");
  std::vector<int> ended;
  app.beginSheet(sheet, main, [&](int code) { ended.push_back(code); });
  EXPECT_EQ(sheet.sheetParent(), &main);
  EXPECT_TRUE(sheet.isVisible());
  app.endSheet(sheet, 7);
  // The first endSheet already detached the sheet, so this call must not run the handler again,
  // and 8 never reaches the list.
  app.endSheet(sheet, 8);  // no longer a sheet
  EXPECT_EQ(ended, std::vector<int>{7});
  EXPECT_EQ(sheet.sheetParent(), nullptr);
}

TEST_F(WindowControlsTest, ViewsOutlivingEachOtherInAnyOrder) {
  Application app(std::make_unique<HeadlessBackend>());
  auto parent = std::make_unique<View>();
  auto child = std::make_unique<View>();
  parent->addSubview(*child);
  // Views do not own their subviews: a dying parent clears the child's superview, and a dying
  // child takes itself off its parent's list. Without both, one side would keep a dangling
  // pointer.
  parent.reset();
  EXPECT_EQ(child->superview(), nullptr);
  auto other = std::make_unique<View>();
  other->addSubview(*child);
  child.reset();
  EXPECT_TRUE(other->subviews().empty());
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

// The action calls terminate() and not stopModalWithCode(), so the modal run ends with the abort
// code. The exit code 100 is kept and comes out of the later run().
TEST_F(WindowControlsTest, TerminatingFromAModalWindowEndsItsRun) {
  Application app(std::make_unique<HeadlessBackend>());
  Window window("alertWindow");
  Button quit("Quit");
  window.contentView().addSubview(quit);
  quit.setAction([&](Button&) { app.terminate(100); });
  EXPECT_EQ(app.runModalForWindow(window), kModalResponseAbort);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_EQ(app.run(), 100);
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

class UnattendedTest : public testing::UiFixture {};

TEST_F(UnattendedTest, PressLandsOnTheNextTurnAndNeverOnADestroyedButton) {
  Application app(std::make_unique<HeadlessBackend>());
  int clicks = 0;
  Button kept("Finish");
  kept.setAction([&](Button&) { ++clicks; });
  pressWhenUnattended(kept);
  {
    auto gone = std::make_unique<Button>("Finish");
    // Adding 100 tells the two buttons apart: a press on the destroyed one would leave 101 at the
    // end, not 1.
    gone->setAction([&](Button&) { clicks += 100; });
    pressWhenUnattended(*gone);
  }  // destroyed before the loop turns
  // pressWhenUnattended only queues the press; nothing may happen until the loop is pumped.
  EXPECT_EQ(clicks, 0);
  RunLoop::main().pump();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace platform::ui
