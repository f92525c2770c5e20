// The invitation page in the real windows (offscreen): where the banner view
// puts pictures of every shape, the page and the message window as a user
// sees them (saved as pictures), and a window that keeps drawing while the
// registration exchange runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Prj/Controller/Controller.h"
#include "Prj/registration/RegistrationRun.h"
#include "Prj/registration/ZEPMessageWinCtrl.h"
#include "Prj/registration/ZEPView.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/MainWindowNib.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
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
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("registration-windows"));

class RegistrationWindows : public testsupport::OffscreenWindowsTest {
 protected:
  RegistrationWindows() : OffscreenWindowsTest("registration-windows-") {}
  // A plain picture of one colour, as a TIFF file like "ZEP.tif".
  std::string picture(const std::string& name, int width, int height, QColor colour = QColor(200, 30, 40)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    std::string path = root_ + "/" + name + ".tif";
    EXPECT_TRUE(image.save(QString::fromStdString(path), "TIFF"));
    return path;
  }
  // A banner of the kind the install media carry.
  std::string banner() {
    QImage image(540, 150, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 540, 150);
    gradient.setColorAt(0, QColor(24, 92, 160));
    gradient.setColorAt(1, QColor(90, 170, 210));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(30, 30, 480, 50), Qt::AlignLeft, "ZEP");
    font.setPixelSize(16);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(30, 86, 480, 30), Qt::AlignLeft,
                     "Share your pictures with the Korvid photo service");
    painter.end();
    std::string path = root_ + "/ZEP.tif";
    EXPECT_TRUE(image.save(QString::fromStdString(path), "TIFF"));
    return path;
  }
};

// Waits as the application's main loop does: Qt's events and the run loop.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    RunLoop::main().pump();
  }
  return true;
}

QImage grabView(ZEPView& view) {
  QWidget* widget = view.peer() ? ui::widgetOf(*view.peer()) : nullptr;
  return widget ? widget->grab().toImage() : QImage();
}

TEST_F(RegistrationWindows, TheBannerViewCentresSmallPicturesAndScalesLargeOnes) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  ui::Window window("bannerTest");
  window.setContentSize(200, 100);
  ZEPView view;
  view.setFrame({0, 0, 200, 100});
  window.contentView().addSubview(view);
  window.orderFront();
  struct Case {
    const char* what;
    int width, height;
    QRect inside;  // where the picture must be (its edges excluded)
  };
  const Case cases[] = {
      {"smaller", 50, 20, QRect(75, 40, 50, 20)},
      {"twice as wide, as high", 400, 100, QRect(0, 25, 200, 50)},
      {"taller", 100, 400, QRect(88, 0, 25, 100)},
  };
  const QColor background(250, 251, 253);
  for (const Case& c : cases) {
    view.zepImage(picture(c.what, c.width, c.height));
    QImage shot = grabView(view);
    ASSERT_EQ(shot.size(), QSize(200, 100)) << c.what;
    QRect inner = c.inside.adjusted(1, 1, -2, -2);
    for (QPoint p : {inner.topLeft(), inner.bottomRight(), inner.center()}) {
      EXPECT_EQ(shot.pixelColor(p), QColor(200, 30, 40)) << c.what << " at " << p.x() << "," << p.y();
    }
    // Just outside the picture, on each side that has room, the background.
    QRect outer = c.inside.adjusted(-2, -2, 1, 1);
    for (QPoint p :
         {QPoint(outer.left(), c.inside.center().y()), QPoint(outer.right(), c.inside.center().y()),
          QPoint(c.inside.center().x(), outer.top()), QPoint(c.inside.center().x(), outer.bottom())}) {
      if (!shot.rect().contains(p)) continue;
      EXPECT_EQ(shot.pixelColor(p), background) << c.what << " at " << p.x() << "," << p.y();
    }
  }
  view.zepImage("");
  EXPECT_EQ(grabView(view).pixelColor(100, 50), background);
}

TEST_F(RegistrationWindows, TheInvitationPageAndTheMessageWindowAsTheUserSeesThem) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  testing::givePagesTheirTexts(c);
  SIResource& res = SIResource::sharedSIResource();
  c.tab2dButton->setTitle(res.TRMString("Next >"), "Next >");
  c.registZEPRadioButtonYes->setTitle(res.TRMString("ZEP_str1"), "ZEP_str1");
  c.registZEPRadioButtonNo->setTitle(res.TRMString("ZEP_str2"), "ZEP_str2");
  c.myZEPView->zepImage(banner());
  c.mTab->selectTabViewItemWithIdentifier("2");
  c.mWindow->center();
  c.mWindow->makeKeyAndOrderFront();
  QApplication::processEvents();
  EXPECT_TRUE(testing::savePicture(testing::widgetOf(*c.mWindow), "invitation-page.png"));

  ZEPMessageWinCtrl message;
  message.setZepMessage(res.TRMString("ZEP_str3"));
  ScreenDriver driver({{res.TRMString("OK"), "zep-message.png"}});
  message.runModal();
  EXPECT_EQ(driver.saved, std::vector<std::string>{"zep-message.png"});
  EXPECT_FALSE(message.window().isVisible());
}

// The exchange may take minutes; the page keeps drawing with Next and the
// choices off and the busy indicator on, and a failure keeps the page.
TEST_F(RegistrationWindows, TheWindowKeepsDrawingWhileTheExchangeRuns) {
  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  testing::givePagesTheirTexts(c);
  fs::create_directories(root_ + "/Users/Shared/Install");
  std::ofstream(root_ + "/Users/Shared/Install/ZEP.plist")
      << "<plist "
         "version=\"1.0\"><dict><key>URL</key><string>ZEP:http://127.0.0.1:9/dir</string></dict></plist>";
  c._session.params._xmlPath = "/Users/Shared/Install/InstallList.plist";
  std::atomic<bool> exchanging{false};
  std::atomic<int> ticks{0};
  c._registrationRun = std::make_shared<RegistrationRun>([&](const std::string& url, const PlistValue&) {
    exchanging = true;
    EXPECT_EQ(url, "ZEP:http://127.0.0.1:9/dir");
    // Blocks until the window has drawn a few times meanwhile (a frozen
    // main thread would never let that happen; then it gives up).
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks < 5 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    exchanging = false;
    return PlistValue(PlistValue::Dict{{"status", 1}});
  });
  c.mTab->selectTabViewItemWithIdentifier("2");
  c.mWindow->makeKeyAndOrderFront();
  std::atomic<bool> busyShown{false};
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!exchanging) return;
    ++ticks;
    busyShown = !c.tab2dButton->isEnabled() && !c.registZEPRadioButtonYes->isEnabled() &&
                !c.nib().zepBusyIndicator.isHidden() && c.nib().zepBusyIndicator.isAnimating();
  });
  tick.start(50);
  ScreenDriver driver({{SIResource::sharedSIResource().TRMString("OK"), ""}});
  c.tab2dButton->performClick();
  // The warning comes once the exchange has failed, and is clicked away.
  EXPECT_TRUE(waitFor([&] { return !driver.clicked.empty(); }, std::chrono::seconds(30)));
  EXPECT_GE(ticks.load(), 5);
  EXPECT_TRUE(busyShown.load());
  EXPECT_EQ(c.mTab->selectedIdentifier(), "2");
  EXPECT_TRUE(c.tab2dButton->isEnabled());
  EXPECT_TRUE(c.nib().zepBusyIndicator.isHidden());
}

}  // namespace
}  // namespace ostrand
