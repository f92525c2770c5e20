// The first alert as a person sees it, under Qt's offscreen platform: the
// controller runs in this process on the Qt back end, a timer saves a
// picture of the alert and presses its default button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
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

class LauncherScreenshotTest : public LauncherFixture {};

std::string artifactFolder() {
  const char* named = getenv("OSTRAND_ARTIFACTS");
  std::string folder = named != nullptr && *named != '\0' ? named : LAUNCHER_TEST_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(LauncherScreenshotTest, FirstAlertAsAPersonSeesIt) {
  auto copy = makeCopyWithDocument();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("OSTRAND_OPEN_COMMAND", (dir_ + "/default-handler").c_str(), 1);
  setenv("DEFAULT_STATUS", "1", 1);
  setenv("OSTRAND_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  platform::Bundle::setMainBundlePath(copy);

  platform::ui::Application app(std::make_unique<platform::ui::QtBackend>());
  std::string picture = artifactFolder() + "/leafwick-first-alert.png";
  std::filesystem::remove(picture);
  QString seen_text, seen_detail;
  QStringList seen_buttons;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    seen_text = box->text();
    seen_detail = box->informativeText();
    for (auto* button : box->buttons()) seen_buttons << button->text();
    box->grab().save(QString::fromStdString(picture), "PNG");
    box->defaultButton()->click();
  });
  poll.start(20);

  Controller controller;
  EXPECT_EQ(controller.init(), &controller);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_EQ(seen_text, "Read Me");
  EXPECT_EQ(seen_detail, "The document could not be opened.");
  EXPECT_EQ(seen_buttons.size(), 2);
  EXPECT_TRUE(seen_buttons.contains("Done") && seen_buttons.contains("Choose Application"));
  QImage image(QString::fromStdString(picture));
  EXPECT_FALSE(image.isNull()) << picture;
  EXPECT_GT(image.width(), 100);
  // Not a single flat colour: the alert's texts and buttons were drawn.
  bool varied = false;
  for (int y = 0; y < image.height() && !varied; y += 4) {
    for (int x = 0; x < image.width() && !varied; x += 4) varied = image.pixel(x, y) != image.pixel(0, 0);
  }
  EXPECT_TRUE(varied);
  // The controller does nothing once the application has terminated.
  EXPECT_EQ(controller.init(), nullptr);

  platform::Bundle::setMainBundlePath({});
  unsetenv("OSTRAND_OPEN_COMMAND");
  unsetenv("DEFAULT_STATUS");
  unsetenv("OSTRAND_TRANSCRIPT");
}

}  // namespace
}  // namespace leafwick
