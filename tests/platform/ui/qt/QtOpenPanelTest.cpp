#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTimer>

#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class QtOpenPanelTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    makeBundle("/Applications/Viewer.app");
    writeFile("/Applications/notes.txt", "text");
  }
};

// Acts as a person would, one step per tick: "type:NAME" writes a name into
// the file name field, "click:NAME" selects an item of the list (once the
// folder has been read); each step ends with Open. Then Cancel.
void chooseInDialog(QStringList steps, QString* start_folder, QStringList* listed = nullptr) {
  auto* poll = new QTimer(qApp);
  QObject::connect(
      poll, &QTimer::timeout,
      [poll, steps, start_folder, listed, mine = QPointer<QFileDialog>(), adopted = false]() mutable {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (adopted && (mine.isNull() || mine != dialog)) {  // our dialog is done: leave the next one alone
          poll->stop();
          poll->deleteLater();
          return;
        }
        if (dialog == nullptr || !dialog->isVisible()) return;
        mine = dialog;
        adopted = true;
        if (start_folder->isEmpty()) *start_folder = dialog->directory().absolutePath();
        if (steps.isEmpty()) {
          poll->stop();
          poll->deleteLater();
          dialog->reject();
          return;
        }
        QString step = steps.front();
        QString name = step.section(':', 1);
        if (step.startsWith("type:")) {
          dialog->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        } else {
          auto* view = dialog->findChild<QListView*>("listView");
          QModelIndex found;
          for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            if (index.data().toString() == name) found = index;
          }
          if (!found.isValid()) return;  // not read yet
          for (int row = 0; listed != nullptr && row < view->model()->rowCount(view->rootIndex()); ++row) {
            *listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
          }
          view->setCurrentIndex(found);
        }
        steps.pop_front();
        QMetaObject::invokeMethod(dialog, "accept");  // a protected slot
      });
  poll->start(20);
}

TEST_F(QtOpenPanelTest, StartsInItsFolderAndTakesOnlyApplications) {
  Application app(std::make_unique<QtBackend>());
  QString start;
  QStringList listed;
  chooseInDialog({"type:notes.txt", "click:Viewer.app"}, &start, &listed);
  OpenPanel panel;
  EXPECT_EQ(panel.runModalForDirectory("/Applications", "", {"app"}), kOKButton);
  EXPECT_EQ(panel.filename(), "/Applications/Viewer.app");
  EXPECT_EQ(start.toStdString(), dir_ + "/Applications");
  EXPECT_EQ(listed, QStringList{"Viewer.app"});  // notes.txt is not offered

  start.clear();
  start.clear();
  chooseInDialog({"type:notes.txt", "type:Viewer.app"}, &start);  // typed names work too
  EXPECT_EQ(panel.runModal(), kOKButton);
  EXPECT_EQ(panel.filename(), "/Applications/Viewer.app");

  chooseInDialog({"type:notes.txt"}, &start);  // refused, then cancelled
  EXPECT_EQ(panel.runModal(), kCancelButton);
  EXPECT_EQ(panel.filename(), "");
}

}  // namespace
}  // namespace platform::ui
