// A sample disc installed in the real windows under the offscreen platform.
// The install thread's part is played by a worker that follows the run's
// protocol with the main thread: it copies the disc's items into the system
// root chunk by chunk (so the progress tick measures real growth), asks for
// the indicator operations on the main thread, and stops once for a running
// application. The driver answers the dialog by clicking and saves pictures
// of the progress page mid-run, the dialog and the result page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Prj/Controller/Controller.h"
#include "Prj/progress/Progress.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/OutputErrorWinCtrl.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPeers.h"
#include "tests/support/qt/InstallerScreens.h"
#include "tests/support/qt/OffscreenQt.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::PlistValue;
using platform::RunLoop;
using testing::ScreenDriver;

::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("windows-tests"));

// One item of the sample disc. makeDisc() writes a payload of this many bytes, copyItem() copies
// it, and runWorker() puts the result code into the run's results, where code 2 must show up as
// "str103" in the table.
struct SampleItem {
  std::string name;
  std::string disc;         // where it lies on the disc
  std::string destination;  // logical, where it is installed
  size_t bytes;
  int result;
};

class InstallerWindows : public testsupport::OffscreenWindowsTest {
 protected:
  InstallerWindows() : OffscreenWindowsTest("windows-test-") {}
  void SetUp() override {
    OffscreenWindowsTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    // One transcript per test: CTest may run this program's tests at once.
    std::string transcript = testing::artifactsFolder() + "/transcript-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
    setenv("OSTRAND_TRANSCRIPT", transcript.c_str(), 1);
    // Drops what an earlier run left under the same name; fs::remove just returns false when there
    // is no such file.
    fs::remove(transcript);
  }
  void TearDown() override {
    unsetenv("OSTRAND_TRANSCRIPT");
    OffscreenWindowsTest::TearDown();
  }

  std::string real(const std::string& logical) const { return platform::realPath(logical); }

  void makeDisc() {
    fs::create_directories(real(kDisc));
    std::ofstream(real(kDisc + "/InstallList.plist")) << "<plist><array/></plist>";
    // Creating the item folders also makes Manuals, which the PDF written after the loop needs,
    // since an ofstream creates no folders. Each temporary stream closes at the end of its
    // statement, so the payloads are complete when this returns.
    for (const auto& item : items_) {
      fs::create_directories(real(kDisc + "/" + item.disc));
      std::ofstream(real(kDisc + "/" + item.disc + "/payload"), std::ios::binary)
          << std::string(item.bytes, 'k');
    }
    // The manual's PDF, whose icon the result row shows.
    std::ofstream(real(kDisc + "/Manuals/Vistaro Guide.pdf")) << "%PDF-1.4\n";
  }

  // Copies one item in chunks while the tick measures its destination.
  void copyItem(const SampleItem& item, const std::function<void(double)>& at) {
    fs::create_directories(real(item.destination));
    std::ifstream in(real(kDisc + "/" + item.disc + "/payload"), std::ios::binary);
    std::ofstream out(real(item.destination + "/payload"), std::ios::binary);
    // A twentieth of the item, rounded down, so an item needs at least 20 bytes. For 3 MiB that is
    // 157286 bytes: twenty full chunks and a last one of 8 bytes.
    std::vector<char> chunk(item.bytes / 20);
    size_t done = 0;
    // The last read comes up short and sets the fail state, yet it still delivered bytes; the
    // gcount test keeps that tail. The read after it delivers nothing and ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      out.write(chunk.data(), in.gcount());
      // Without the flush the bytes could stay in the stream's buffer, and the file that the tick
      // measures would not grow with each chunk.
      out.flush();
      done += static_cast<size_t>(in.gcount());
      at(static_cast<double>(done) / static_cast<double>(item.bytes));
      // Spreads the copy over time: 21 chunks take at least 315 ms, long enough for the tick to
      // see sizes in between.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  // The functions passed here capture the worker's locals by reference and touch windows, so they
  // have to run on the main thread and be finished before the worker goes on; the true asks for
  // that wait.
  void onMain(std::function<void()> fn) { RunLoop::main().performOnMainThread(std::move(fn), true); }

  // The run, as the install thread plays it.
  void runWorker(Controller& c) {
    Progress& progress = Progress::sharedProgress();
    // Has to outlast the 150 ms after which the test takes its picture of the sheet, because the
    // next step hides the sheet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the size calculation
    uint64_t sum = 0;
    for (const auto& item : items_) sum += item.bytes;
    // The total has to be known before the bars are set up and the first item starts: 3 + 4 + 1
    // MiB, or 8388608 bytes.
    c._session.flags().setRunBytes(sum);
    onMain([&] {
      c.hideCalculatingSheet();
      c.initializeAllIndicator();
    });
    progress.setFirstDateNow();
    for (size_t i = 0; i < items_.size(); ++i) {
      const SampleItem& item = items_[i];
      // Two items are done by now, so the question comes in the middle of the run, and the third
      // item waits for its answer.
      if (i == 2) askToQuit(c, "Vistaro");
      // Runs between items only, thus twice for three items, and before the next destination
      // replaces that of the item just copied.
      if (i > 0) progress.calcTmpValue();
      progress.setDestinationPathArray({item.destination});
      onMain([&] { c.initializeItemIndicator(item.name); });
      c._session.flags().setItemBytes(item.bytes);
      progress.initializeProgressValue();
      // Raised only once the destination, the size and the starting value all belong to this item,
      // and lowered again before the item's bar is corrected.
      c._session.flags().setCanSetProgress(true);
      copyItem(item, [&](double fraction) {
        // The tenth chunk of the 4 MiB item ends at 2097150 bytes, two short of half, so the
        // eleventh, at about 0.55, takes the picture. Setting pictured_ first keeps the later
        // chunks from taking it again.
        if (i == 1 && fraction >= 0.5 && !pictured_) {
          pictured_ = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a few ticks
          onMain([&] { progress_picture_ = testing::savePicture(widget(*c.mWindow), "progress-page.png"); });
        }
      });
      c._session.flags().setCanSetProgress(false);
      // Results are added on the main thread and in the order of items_, which is also the order
      // of the table's rows.
      onMain([&] {
        c.correctItemIndicator();
        c._session.results._resultArray.push_back(item.result);
      });
    }
    // Comes after the last item and before the run is reported finished; the test expects both
    // bars to stand at exactly 100.
    onMain([&] { c.correctAllIndicator(); });
    c._session.channel().finish();
  }

  // Reason 4: the user must quit an application first.
  void askToQuit(Controller& c, const std::string& app) {
    InterruptionTexts texts;
    texts.runningApp = app;
    // Holds the worker until the dialog is answered. Clicking Retry, the first button, gives
    // Answer::First.
    answer_ = c._session.channel().interruptAndWait(Reason::AppRunning, nullptr, texts);
  }

  static QWidget* widget(ui::Window& window) { return testing::widgetOf(window); }

  const std::string kDisc = "/Volumes/Sample Disc";
  // The order matters: runWorker() takes the progress picture during the second item and asks its
  // question before the third, and the table data in the test lists the same items in the same
  // order.
  std::vector<SampleItem> items_ = {
      {"Vistaro", "Apps/Vistaro.app", "/Applications/Korvid Utilities/Vistaro.app", 3 << 20, 1},
      {"Tavlo", "Plugins/Tavlo.plugin", "/Library/Application Support/Korvid/Tavlo.plugin", 4 << 20, 2},
      {"Vistaro Guide", "Manuals", "/Applications/Korvid Utilities/Manuals", 1 << 20, 1},
  };
  std::atomic<bool> pictured_{false};
  // Set on the main thread through onMain() and read by the test once the event loop has ended.
  bool progress_picture_ = false;
  // Written by the worker, so the test may read it only after the join; it stays Pending if the
  // question was never answered.
  Answer answer_ = Answer::Pending;
};

PlistValue tableItem(const std::string& name, const std::string& path, const std::string& search) {
  PlistValue item;
  item.set("ItemName", name);
  item.set("Path", path);
  item.set("SearchPath", search);
  return item;
}

TEST_F(InstallerWindows, ASampleDiscInstallsInTheRealWindows) {
  makeDisc();
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  app.setDelegate(&c);
  testing::givePagesTheirTexts(c);
  c.lastPanelStrField->setStringValue(SIResource::sharedSIResource().TRMString("str2"));
  c._session.params._xmlPath = kDisc + "/InstallList.plist";
  c._session.params._rootFolderPath = kDisc;
  c._session.results._tableDataArray = {
      tableItem("Vistaro", "Apps/Vistaro.app", items_[0].destination),
      tableItem("Tavlo", "Plugins/Tavlo.plugin", items_[1].destination),
      tableItem("Vistaro Guide", "Manuals/Vistaro Guide.pdf",
                "/Applications/Korvid Utilities/Manuals/Vistaro Guide.pdf")};
  // The PDF lies only on the disc, since copyItem() installs nothing but the payload.
  c._session.results._tableDataArray[2].set("PDFPath", kDisc + "/Manuals/Vistaro Guide.pdf");
  c._observingFinishNotification = true;

  // What the install-parameters event does before the run begins.
  c.mTab->selectTabViewItemWithIdentifier("1");
  c.mWindow->center();
  c.mWindow->makeKeyAndOrderFront();
  app.beginSheet(*c.calculatingPanel, *c.mWindow, [&c](int code) { c.didEndSheet(code); });
  c.calculatingIndicator->startAnimation();
  c._session.flags().setQuitRefused(true);
  c.startRunTimers();

  // Has to exist before the worker starts: without someone to click Retry, the worker would wait
  // in askToQuit().
  ScreenDriver driver({{SIResource::sharedSIResource().TRMString("Retry"), "interruption-dialog.png"}});
  // The worker's first request to the main thread is served once app.run() turns the loop below.
  std::thread worker([&] { runWorker(c); });
  // The sheet is up while the worker calculates the sizes.
  bool sheet_picture = false;
  QTimer::singleShot(150, [&] {
    sheet_picture = testing::savePicture(widget(*c.calculatingPanel), "calculating-sheet.png");
  });
  testing::ResultPageFinisher finisher(c, "result-page.png");
  testing::endAfter(app, c, 60000);
  int status = app.run();
  // Joined before answer_ is read and before the controller, which the worker uses by reference,
  // goes away.
  worker.join();
  // The controller is destroyed before the application, being declared after it, so the
  // application must let go of it first.
  app.setDelegate(nullptr);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(answer_, Answer::First);
  // Exactly one click: the question came up once and did not return after its answer.
  EXPECT_EQ(driver.clicked, std::vector<std::string>{SIResource::sharedSIResource().TRMString("Retry")});
  EXPECT_TRUE(progress_picture_);
  EXPECT_TRUE(sheet_picture);
  EXPECT_EQ(driver.saved, std::vector<std::string>{"interruption-dialog.png"});
  EXPECT_TRUE(finisher.pictured());
  EXPECT_EQ(c.copyIndicator->doubleValue(), 100);
  EXPECT_EQ(c.progressIndicator->doubleValue(), 100);
  auto rows = c.tableView->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1], SIResource::sharedSIResource().TRMString("str103"));
  // The result page's table as the person saw it.
  auto* table = widget(*c.mWindow)->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 0)->text().toStdString(), "Vistaro");
}

// Qt's nested loop of a modal window would fire every timer; the run's
// timers must wait, or the state watch would open the dialog again.
TEST_F(InstallerWindows, TheRunsTimersWaitWhileTheAlertWindowIsOpen) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  // Starting at -1 makes the comparison below fail if the count was never taken while the dialog
  // was open.
  int ticks = 0, ticks_while_open = -1;
  auto timer = RunLoop::main().addTimer(std::chrono::milliseconds(100), [&] { ++ticks; },
                                        {RunLoop::Mode::Default, RunLoop::Mode::EventTracking});
  AlertWinCtrl& alert = AlertWinCtrl::sharedAlertWinCtrl();
  alert.setAlertMessage("Wait");
  alert.setTitleDefaultButton("OK", "OK");
  alert.setHiddenAlternateButton(false);
  // Nothing turns the loop until runModal(), so this fires inside the dialog's own loop and notes
  // the count at its start.
  QTimer::singleShot(0, [&] { ticks_while_open = ticks; });
  QTimer click;
  QObject::connect(&click, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    for (auto* button : modal->findChildren<QPushButton*>()) {
      if (button->isVisible() && button->text() == "OK") button->click();
    }
  });
  // Leaves the dialog open long enough for about six ticks of the 100 ms timer, had it not been
  // held back. The click timer repeats, so it tries again if no modal window is up yet.
  click.start(650);
  EXPECT_EQ(alert.runModal(), kAlertDefaultButtonCode);
  EXPECT_EQ(ticks, ticks_while_open);
  // Once the dialog is gone the rhythm comes back.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ticks > ticks_while_open; }, std::chrono::seconds(3)));
  // The callback refers to this test's locals, while the main run loop lives on after the test.
  RunLoop::main().invalidateTimer(timer);
}

TEST_F(InstallerWindows, TheCommandOutputWindowShowsWhatTheToolWrote) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  SIResource& res = SIResource::sharedSIResource();
  PlistValue info;
  info.set("message", platform::format(res.TRMString("err_ditto_detail"), "Vistaro.dat"));
  info.set("outputError", "ditto: Vistaro.dat: Truncated ZIP file header\nditto: nothing was extracted\n");
  ScreenDriver driver({{res.TRMString("OK"), "command-output.png"}});
  // Returns only after the driver has clicked OK, so the checks below look at a window that is
  // hidden but still holds its text.
  c.showOutputError(info);
  EXPECT_EQ(driver.saved, std::vector<std::string>{"command-output.png"});
  auto* window = widget(OutputErrorWinCtrl::sharedOutputErrorWinCtrl().window());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  auto* output = window->findChild<QPlainTextEdit*>();
  ASSERT_NE(output, nullptr);
  EXPECT_NE(output->toPlainText().toStdString().find("Truncated ZIP file header"), std::string::npos);
}

TEST_F(InstallerWindows, TheApplicationMenuRefusesQuitWhileARunIsOn) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  SIResource& res = SIResource::sharedSIResource();
  c.quitMenuItem->setTitle(res.TRMString("Quit Ostrand"));
  c.mWindow->orderFront();
  auto* bar = widget(*c.mWindow)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QMenu* menu = bar->actions().front()->menu();
  ASSERT_NE(menu, nullptr);
  // Searched anew each time instead of keeping a pointer, so the test does not rely on the menu
  // keeping the same action objects. Gives null when no action has the title.
  auto quitAction = [&]() -> QAction* {
    for (QAction* action : menu->actions()) {
      if (action->text().toStdString() == res.TRMString("Quit Ostrand")) return action;
    }
    return nullptr;
  };
  // Running comes first, so the second pass also shows that a refused Quit becomes available
  // again.
  for (int running : {1, 0}) {
    c._session.flags().setQuitRefused(running == 1);
    // The signal is sent by hand, which runs what opening the menu would run without entering a
    // popup's own loop.
    emit menu->aboutToShow();
    ASSERT_NE(quitAction(), nullptr);
    EXPECT_EQ(quitAction()->isEnabled(), running == 0);
    // While the menu is open the run's timers keep their rhythm.
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::EventTracking);
    emit menu->aboutToHide();
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::Default);
  }
  c.mWindow->orderOut();
}

}  // namespace
}  // namespace ostrand
