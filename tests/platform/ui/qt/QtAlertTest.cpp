/*
 * Runs alerts and the main loop on the Qt backend with the offscreen platform. Since runModal()
 * blocks, a polling QTimer set up beforehand presses the button from inside the dialog's own event
 * loop. This shows which run loop work goes on while a dialog is open and which waits for it to
 * close.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class QtAlertTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Qt reads this when the QApplication is constructed, so it has to be set before a test makes
    // its backend.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

// Presses the button titled title of the open message box once ready() holds.
void pressWhenReady(const QString& title, std::function<bool()> ready) {
  // The timer hangs on qApp, so an Application with the Qt backend must exist before this is
  // called.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, title, ready] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // ready() is asked last, so it first runs once the box is visible; the test below starts its
    // clock and worker there.
    if (box == nullptr || !box->isVisible() || !ready()) return;
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == title) {
        // The timer stops before the click so that it cannot press a later dialog. It is inside
        // its own signal here, hence deleteLater().
        poll->stop();
        poll->deleteLater();
        button->click();
        return;
      }
    }
  });
  poll->start(10);
}

TEST_F(QtAlertTest, ClickedButtonIsTheAnswerAndDefaultTimersWaitWhileOpen) {
  Application app(std::make_unique<QtBackend>());
  auto& loop = RunLoop::main();
  int default_ticks = 0;
  auto timer = loop.addTimer(std::chrono::milliseconds(5), [&] { ++default_ticks; });
  std::atomic<bool> worker_done{false};
  std::thread worker;
  int ticks_while_open = -1;
  QElapsedTimer open_for;

  pressWhenReady("Choose", [&] {
    if (!open_for.isValid()) {
      open_for.start();
      // Work queued from another thread still runs while the dialog is open.
      worker = std::thread([&] { loop.performOnMainThread([&] { worker_done = true; }, false); });
    }
    // In 60 ms a 5 ms timer could fire about twelve times, so an unchanged count shows that it was
    // held back.
    if (!worker_done || open_for.elapsed() < 60) return false;
    ticks_while_open = default_ticks;
    return true;
  });

  Alert alert;
  alert.setAlertStyle(AlertStyle::Critical);
  alert.setMessageText("Read Me");
  alert.setInformativeText("The document cannot be opened.");
  alert.addButton("OK", "DIALOG_OK");
  alert.addButton("Choose", "DIALOG_Alt");
  int ticks_before = default_ticks;
  EXPECT_EQ(alert.runModal(), kAlertSecondButtonReturn);
  // If the poll never got as far as starting the worker, there is no thread, and join() would
  // throw.
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(worker_done);
  EXPECT_EQ(ticks_while_open, ticks_before);

  // Back in the default mode the timer fires again.
  EXPECT_TRUE(loop.runUntil([&] { return default_ticks > ticks_before; }, std::chrono::seconds(5)));
  // The timer's action refers to a local counter and the main loop outlives this test, so the
  // timer has to go first.
  loop.invalidateTimer(timer);
  EXPECT_EQ(transcript().back()["answer"], "Choose");
}

TEST_F(QtAlertTest, MainLoopEndsOnTerminate) {
  Application app(std::make_unique<QtBackend>());
  RunLoop::main().performOnMainThread([&] { app.terminate(5); }, false);
  EXPECT_EQ(app.run(), 5);
}

}  // namespace
}  // namespace platform::ui
