// Closing the installer's windows from their title bars, in the real windows
// under the offscreen platform: a dialog closed so answers as its cancel-like
// button would (never leaving the run waiting for an answer), and the main
// window cannot be closed while a run is on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Prj/Controller/Controller.h"
#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/OutputErrorWinCtrl.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/support/qt/InstallerScreens.h"

namespace ostrand {
namespace {

namespace ui = platform::ui;

// Closes each modal window that comes up, the way the title bar's close
// control does; presses a button after a while instead, so that a dialog
// that ignores the close fails the test rather than hanging it.
class ModalCloser {
 public:
  ModalCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(50);
  }
  int closed = 0;
  bool gaveUp = false;

 private:
  void look() {
    QWidget* modal = QApplication::activeModalWidget();
    bool shown = modal != nullptr && modal->isVisible();
    // A window's modal run goes on even when its window has been hidden.
    bool busy = shown || ui::Application::shared().modalWindow() != nullptr;
    if (!busy) {
      waiting_ = false;
      return;
    }
    if (!waiting_) {
      if (!shown) return;
      waiting_ = true;
      tries_ = 0;
      ++closed;
      modal->close();
      return;
    }
    if (++tries_ < 60) return;
    gaveUp = true;
    tries_ = 0;
    if (!shown) {
      ui::Application::shared().abortModal();
      return;
    }
    for (auto* button : modal->findChildren<QPushButton*>()) {
      if (button->isVisible()) {
        button->click();
        return;
      }
    }
  }
  QTimer timer_;
  bool waiting_ = false;
  int tries_ = 0;
};

class DialogClose : public ::testing::Test {
 protected:
  void SetUp() override { platform::Bundle::setMainBundlePath(OSTRAND_APP_PATH); }
};

TEST_F(DialogClose, AClosedInterruptionDialogAnswersAsItsCancelLikeButton) {
  struct Case {
    Reason reason;
    Answer result;  // what the run reads as the answer
    bool goesOn;    // whether the run continues (phase back to Running)
    const char* what;
  };
  const Case cases[] = {
      {Reason::StopPressed, Answer::Second, true, "stop? OK/Cancel: Cancel goes on"},
      {Reason::AppRunning, Answer::Second, false, "quit an application: Retry/Cancel"},
      {Reason::DeleteFile, Answer::AlertAlternate, true, "delete an old file: YES/NO"},
      {Reason::ErrorNumber, Answer::First, false, "error dialog with its only button"},
      {Reason::FirstDisc, Answer::Second, false, "the system's disc alert: OK/Cancel"},
  };
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  InterruptionTexts texts;
  texts.runningApp = "Vistaro";
  texts.deleteFileMessage = "Delete the old Vistaro Guide?";
  texts.localizedItemName = "Vistaro";
  texts.discName = "Disc 2";
  c._session.channel().noteError(RunError::Delete);
  for (const Case& k : cases) {
    ModalCloser closer;
    c._session.channel().interrupt(k.reason, texts);
    c.actionForInterruptedReason();
    EXPECT_EQ(closer.closed, 1) << k.what;
    EXPECT_FALSE(closer.gaveUp) << k.what;
    EXPECT_EQ(c.getDialogResult(), k.result) << k.what;
    EXPECT_EQ(c._session.channel().phase() == RunPhase::Running, k.goesOn) << k.what;
  }
  EXPECT_FALSE(testing::widgetOf(AlertWinCtrl::sharedAlertWinCtrl().window())->isVisible());
}

TEST_F(DialogClose, AClosedCommandOutputWindowEndsItsModalRun) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  platform::PlistValue info;
  info.set("message", "Vistaro.dat could not be extracted.");
  info.set("outputError", "ditto: Vistaro.dat: Truncated ZIP file header\n");
  ModalCloser closer;
  c.showOutputError(info);
  EXPECT_EQ(closer.closed, 1);
  EXPECT_FALSE(closer.gaveUp);
  EXPECT_FALSE(testing::widgetOf(OutputErrorWinCtrl::sharedOutputErrorWinCtrl().window())->isVisible());
}

TEST_F(DialogClose, TheMainWindowStaysWhileARunIsOnAndQuitsOtherwise) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  app.setDelegate(&c);
  c.mWindow->makeKeyAndOrderFront();
  QWidget* window = testing::widgetOf(*c.mWindow);
  ASSERT_NE(window, nullptr);

  c._session.flags().setQuitRefused(true);
  window->close();
  QApplication::processEvents();
  EXPECT_TRUE(c.mWindow->isVisible());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(app.isTerminated());

  c._session.flags().setQuitRefused(false);
  window->close();
  QApplication::processEvents();
  EXPECT_TRUE(app.isTerminated());
  app.setDelegate(nullptr);
}

}  // namespace
}  // namespace ostrand
