/*
 * Checks that windows and views on the Qt backend are matched by real Qt widgets, which the tests
 * look up and inspect or click. Ordering a window front makes the widgets; later changes to the
 * views must reach them, and clicks and closes must travel back to the button actions. Modal runs
 * block, so timers set beforehand act from within them. The last tests destroy windows and views
 * in awkward orders.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPeers.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class QtWindowTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

class Rows : public TableDataSource {
 public:
  // One row is enough: its cell is named after the column, so the text shows that the identifier
  // got through to the Qt table.
  int numberOfRows(TableView&) override { return 1; }
  std::string objectValue(TableView&, const std::string& column, int) override { return "cell " + column; }
};

TEST_F(QtWindowTest, ModalWindowEndsWithTheClickedButtonsCode) {
  Application app(std::make_unique<QtBackend>());
  Window window("alertWindow", "Ostrand");
  TextField message(TextField::Kind::Label, "Retry?");
  Button retry("Retry"), cancel("Cancel");
  window.contentView().addSubview(message);
  window.contentView().addSubview(retry);
  window.contentView().addSubview(cancel);
  retry.setAction([&](Button&) { app.stopModalWithCode(132); });
  cancel.setAction([&](Button&) {
    window.orderOut();
    app.stopModalWithCode(133);
  });
  // This has to be set before runModalForWindow(), which blocks until an action stops it. The
  // click goes to the Qt button, so the way back from widget to action is covered too.
  QTimer::singleShot(20, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (auto* button : top->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel" && button->isVisible()) button->click();
      }
    }
  });
  EXPECT_EQ(app.runModalForWindow(window), 133);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(transcript().back()["answer"], "Cancel");
}

// Frames are the original's: measured from the bottom of the screen.
TEST_F(QtWindowTest, FramesAreMeasuredFromTheBottomOfTheScreen) {
  Application app(std::make_unique<QtBackend>());
  Window window("mainWindow", "Ostrand");
  window.setContentSize(400, 300);
  window.orderFront();
  // The peer is asked for after orderFront(), which is what makes it.
  QWidget* widget = widgetOf(*window.peer());
  QRect screen = widget->screen()->geometry();
  window.setFrame({20, 50, 0, 0});
  // QRect::bottom() is the last row inside the rectangle, so 1 is added on both sides to get the
  // edge. On a screen 800 high starting at 0 the edge is 800, less 50 is 750, and the frame's
  // bottom() must be 749.
  EXPECT_EQ(widget->frameGeometry().bottom() + 1, screen.bottom() + 1 - 50);
  EXPECT_EQ(widget->frameGeometry().left(), 20);
  Rect frame = window.frame();
  EXPECT_EQ(frame.x, 20);
  EXPECT_EQ(frame.y, 50);
  EXPECT_EQ(frame.height, widget->frameGeometry().height());
}

// Closing a window running modally presses its cancel-like button; a close
// of a window with none is refused until a button ends it.
TEST_F(QtWindowTest, ClosingAModalWindowPressesItsCancelLikeButton) {
  struct Case {
    std::vector<std::string> titles;
    int expected;  // the code of the button pressed; 0: none
  };
  // Codes are the button's index plus one, which leaves 0 free for "none". "Cancel" and "NO" count
  // as cancel-like, as does a lone "OK", but "Later" beside "Install" does not.
  for (const Case& k : {Case{{"Retry", "Cancel"}, 2}, Case{{"YES", "NO"}, 2}, Case{{"OK"}, 1},
                        Case{{"Install", "Later"}, 0}}) {
    Application app(std::make_unique<QtBackend>());
    Window window("alertWindow", "Ostrand");
    std::vector<std::unique_ptr<Button>> buttons;
    for (size_t i = 0; i < k.titles.size(); ++i) {
      buttons.push_back(std::make_unique<Button>(k.titles[i]));
      // The index is captured by value because the loop goes on changing it; app and window
      // outlive the buttons, so references do for them.
      buttons.back()->setAction([&app, &window, i](Button&) {
        window.orderOut();
        app.stopModalWithCode(static_cast<int>(i) + 1);
      });
      window.contentView().addSubview(*buttons.back());
    }
    QTimer::singleShot(20, [&] { widgetOf(*window.peer())->close(); });
    // A refused close leaves the window up; a button still ends it.
    QTimer::singleShot(400, [&] {
      // For "Install" and "Later" the close at 20 ms was refused and the window is still up, so
      // this stop supplies the expected 0 and lets the run end.
      if (window.isVisible()) app.stopModalWithCode(0);
    });
    EXPECT_EQ(app.runModalForWindow(window), k.expected) << k.titles[0];
  }
}

TEST_F(QtWindowTest, PeersMirrorTheirViewsAndDieInAnyOrder) {
  Application app(std::make_unique<QtBackend>());
  // The window is on the heap so that it can be destroyed ahead of the views declared after it.
  auto window = std::make_unique<Window>("MainMenu", "Ostrand");
  TabView tabs;
  TextField item(TextField::Kind::Label, "Vistaro");
  ProgressIndicator bar;
  TableView table;
  Rows rows;
  table.setDataSource(&rows);
  table.addColumn("name", "Name");
  tabs.addPage("1").addSubview(item);
  tabs.page("1")->addSubview(bar);
  tabs.addPage("3").addSubview(table);
  window->contentView().addSubview(tabs);
  window->orderFront();  // peers made now, with the state so far
  // These three changes come after the widgets exist, so they test the live updates and not the
  // state copied at creation.
  bar.setDoubleValue(40);
  item.setStringValue("Tavlo");
  tabs.selectTabViewItemWithIdentifier("3");

  QWidget* top = widgetOf(*window->peer());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->windowTitle(), "Ostrand");
  // QProgressBar holds an int on a scale other than the view's: the value 40 reads as 400 here.
  EXPECT_EQ(top->findChild<QProgressBar*>()->value(), 400);
  EXPECT_EQ(top->findChild<QLabel*>()->text(), "Tavlo");
  // Qt counts pages from 0 in the order added, so the page with identifier "3" is at index 1.
  EXPECT_EQ(top->findChild<QTabWidget*>()->currentIndex(), 1);
  EXPECT_EQ(top->findChild<QTableWidget*>()->item(0, 0)->text(), "cell name");
  window.reset();  // the window's widget goes first, taking its children along
}

TEST_F(QtWindowTest, TearingTheWindowDownAfterTheEndChoosesNoPage) {
  Application app(std::make_unique<QtBackend>());
  auto window = std::make_unique<Window>("MainMenu", "Ostrand");
  auto tabs = std::make_unique<TabView>();
  // With three pages and the last one selected, QTabWidget has to pick another current page as
  // they are removed.
  for (const char* id : {"1", "2", "3"}) tabs->addPage(id);
  window->contentView().addSubview(*tabs);
  window->orderFront();
  tabs->selectTabViewItemWithIdentifier("3");
  // Ending the application writes the exit line, which must stay the last one. Were the toolkit's
  // own page changes recorded during the teardown, a page line would follow it.
  ASSERT_TRUE(app.terminate(0));
  // As the installer's window description goes: the pages (the toolkit
  // choosing another page as each goes), then the window.
  tabs.reset();
  window.reset();
  auto lines = transcript();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["kind"], "exit") << lines.back().dump();
}

}  // namespace
}  // namespace platform::ui
