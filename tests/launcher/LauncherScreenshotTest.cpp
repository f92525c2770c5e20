// The first alert as a person sees it, under Qt's offscreen platform: the
// controller runs in this process on the Qt back end, a timer saves a
// picture of the alert and presses its default button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "launcher/Controller.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/launcher/LauncherFixture.h"

namespace leafwick {
namespace {

using testing::LauncherFixture;

// Derived only to give these tests a suite name of their own; everything they use comes from the
// fixture.
class LauncherScreenshotTest : public LauncherFixture {};

// An unset variable and an empty one both fall back to LAUNCHER_TEST_DIR. The folder is created
// with its parents, since saving a picture would not create it.
std::string artifactFolder() {
  const char* named = getenv("OSTRAND_ARTIFACTS");
  std::string folder = named != nullptr && *named != '\0' ? named : LAUNCHER_TEST_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(LauncherScreenshotTest, FirstAlertAsAPersonSeesIt) {
  auto copy = makeCopyWithDocument();
  // Qt picks its platform when the application object is constructed, so this has to come before
  // app.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("OSTRAND_OPEN_COMMAND", (dir_ + "/default-handler").c_str(), 1);
  // The status makes the default handler fail, which is what brings up the alert.
  setenv("DEFAULT_STATUS", "1", 1);
  setenv("OSTRAND_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  platform::Bundle::setMainBundlePath(copy);

  platform::ui::Application app(std::make_unique<platform::ui::QtBackend>());
  std::string picture = artifactFolder() + "/leafwick-first-alert.png";
  // A picture left by an earlier run would otherwise satisfy the checks below even if nothing was
  // saved this time.
  std::filesystem::remove(picture);
  QString seen_text, seen_detail;
  QStringList seen_buttons;
  QTimer poll;
  // init() does not return until the alert is answered, so the answer has to come from inside the
  // alert's own event loop, where this timer still fires.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Stopped before the click, so that no later tick handles the alert a second time.
    poll.stop();
    seen_text = box->text();
    seen_detail = box->informativeText();
    for (auto* button : box->buttons()) seen_buttons << button->text();
    // Taken before the click, which closes the box.
    box->grab().save(QString::fromStdString(picture), "PNG");
    box->defaultButton()->click();
  });
  poll.start(20);

  Controller controller;
  EXPECT_EQ(controller.init(), &controller);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_EQ(seen_text, "Read Me");
  EXPECT_EQ(seen_detail, "The document could not be opened.");
  // The count and the two names together admit exactly these buttons, in whatever order Qt lists
  // them.
  EXPECT_EQ(seen_buttons.size(), 2);
  EXPECT_TRUE(seen_buttons.contains("Done") && seen_buttons.contains("Choose Application"));
  QImage image(QString::fromStdString(picture));
  EXPECT_FALSE(image.isNull()) << picture;
  EXPECT_GT(image.width(), 100);
  // Not a single flat colour: the alert's texts and buttons were drawn.
  bool varied = false;
  // Looks at every fourth pixel each way and stops both loops at the first that differs from the
  // top left corner.
  for (int y = 0; y < image.height() && !varied; y += 4) {
    for (int x = 0; x < image.width() && !varied; x += 4) varied = image.pixel(x, y) != image.pixel(0, 0);
  }
  EXPECT_TRUE(varied);
  // The controller does nothing once the application has terminated.
  EXPECT_EQ(controller.init(), nullptr);

  // The bundle path and the environment belong to the whole process, and later tests in it would
  // inherit them. The checks above are EXPECTs, so a failed one still gets here.
  platform::Bundle::setMainBundlePath({});
  unsetenv("OSTRAND_OPEN_COMMAND");
  unsetenv("DEFAULT_STATUS");
  unsetenv("OSTRAND_TRANSCRIPT");
}

// The whole way a person goes when the document cannot be opened: the alert's
// second button, then Viewer.app picked in the file dialog on /Applications.
TEST_F(LauncherScreenshotTest, PersonPicksAnApplicationInTheFileDialog) {
  auto copy = makeCopyWithDocument();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The launcher's "/Applications" is looked up below this folder, as the check of panel_folder
  // shows.
  setenv("OSTRAND_ROOT", root_.c_str(), 1);
  setenv("OSTRAND_OPEN_COMMAND", (dir_ + "/default-handler").c_str(), 1);
  setenv("DEFAULT_STATUS", "1", 1);
  platform::Bundle::setMainBundlePath(copy);

  platform::ui::Application app(std::make_unique<platform::ui::QtBackend>());
  std::string picture = artifactFolder() + "/leafwick-open-panel.png";
  QString panel_folder;
  QTimer poll;
  // Serves two modal windows in turn: one tick answers the alert, and the timer runs on until a
  // later tick finds the file dialog.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
      for (auto* button : box->buttons()) {
        if (button->text() == "Choose Application") button->click();
      }
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr || !dialog->isVisible()) return;
    // The object name Qt gives the list inside its own widget dialog.
    auto* view = dialog->findChild<QListView*>("listView");
    // The dialog's model reads folders in the background, so the first ticks may see no
    // Viewer.app. The loop then ends without effect and the next tick looks again.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      QModelIndex index = view->model()->index(row, 0, view->rootIndex());
      if (index.data().toString() != "Viewer.app") continue;
      poll.stop();
      panel_folder = dialog->directory().absolutePath();
      view->setCurrentIndex(index);
      dialog->grab().save(QString::fromStdString(picture), "PNG");
      // accept() is protected in QFileDialog, so it is invoked by name; it takes the entry made
      // current above.
      QMetaObject::invokeMethod(dialog, "accept");
      return;
    }
  });
  poll.start(20);

  Controller controller;
  EXPECT_EQ(controller.init(), &controller);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_EQ(panel_folder.toStdString(), root_ + "/Applications");
  std::string doc = copy + "/Contents/Resources/ReadMe.pdf";
  // The failed default handler stays in the record, ahead of the application picked.
  EXPECT_EQ(calls(2), (std::vector<std::string>{"default " + doc, "viewer " + doc}));
  EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());

  platform::Bundle::setMainBundlePath({});
  for (const char* name : {"OSTRAND_ROOT", "OSTRAND_OPEN_COMMAND", "DEFAULT_STATUS"}) unsetenv(name);
}

}  // namespace
}  // namespace leafwick
