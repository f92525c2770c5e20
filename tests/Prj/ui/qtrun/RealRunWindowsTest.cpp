// A sample disc installed by the real install run in the real windows,
// under the offscreen platform: what the install-parameters event starts,
// with the parent installer's part played by the test. The driver answers
// the question about an old file by clicking Yes and saves pictures of the
// progress page behind that question, of the question and of the result page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/registration/ZEPView.h"
#include "Prj/services/MITool.h"
#include "Prj/services/SIResource.h"
#include "platform/events/FileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPeers.h"
#include "tests/support/RunSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/InstallerScreens.h"
#include "tools/discmaker/DiscMaker.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using nlohmann::json;
using testing::ScreenDriver;

// An item whose install folder holds one file of the given size.
json regularItem(const std::string& name, size_t bytes, json extra = json::object()) {
  return testing::regularItem(name, std::move(extra), {{name + " Data.bin", std::string(bytes, 'd')}});
}

class RealRunWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Bundle::setMainBundlePath(OSTRAND_APP_PATH);
    dir_ = testsupport::makeShortTempDir("run-windows-");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/root");
    fs::create_directories(dir_ + "/run");
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    const std::map<std::string, std::string> env = {
        {"OSTRAND_ROOT", dir_ + "/root"},
        {"XDG_RUNTIME_DIR", dir_ + "/run"},  // our own, 0700 as the desktop's is
        {"OSTRAND_AUTH", "grant"},
        {"OSTRAND_PAUSE_SCALE", "0.01"},
        {"OSTRAND_TOOLS", std::string(OSTRAND_BINARY_DIR) + "/tools/run-privileged/ToolTable.plist"},
        {"OSTRAND_TRANSCRIPT", testing::artifactsFolder() + "/run-transcript.jsonl"},
        {"HOME", "/Users/tester"}};
    for (const auto& [key, value] : env) {
      if (const char* old = std::getenv(key.c_str())) saved_[key] = old;
      setenv(key.c_str(), value.c_str(), 1);
    }
    fs::remove(testing::artifactsFolder() + "/run-transcript.jsonl");
  }
  void TearDown() override {
    for (const char* key : {"OSTRAND_ROOT", "XDG_RUNTIME_DIR", "OSTRAND_AUTH", "OSTRAND_PAUSE_SCALE",
                            "OSTRAND_TOOLS", "OSTRAND_TRANSCRIPT", "HOME"}) {
      if (auto it = saved_.find(key); it != saved_.end()) {
        setenv(key, it->second.c_str(), 1);
      } else {
        unsetenv(key);
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static QWidget* widget(ui::Window& window) { return testing::widgetOf(window); }

  std::string dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(RealRunWindows, ASampleDiscInstallsWithAQuestionOnTheWay) {
  const std::string list = "/Users/Shared/Install/InstallList.plist";
  const std::string old_file = "/Applications/Korvid Utilities/Old Editor.app";
  fs::create_directories(platform::realPath(old_file));
  std::ofstream(platform::realPath(old_file + "/x")) << "old";
  json disc = {
      {"disc", "/Volumes/Sample"},
      {"list", list},
      {"discPlist", true},
      {"folders", {"/Library/Documentation/Korvid", "/Users/tester/desktop", "/Users/tester/.Trash"}},
      {"items",
       {regularItem("Viewer", 3 << 20),
        regularItem("Editor", 2 << 20, {{"DeleteFilesAfterMainInstall", {old_file}}}),
        {{"item",
          {{"ItemName", "Guide"},
           {"numberWithMainAppInstall", "1"},
           {"SearchPath", "/Library/Documentation/Korvid/Guide.pdf"},
           {"PDFPath", "/Volumes/Sample/Manuals/Guide.pdf"}}},
         // A manual large enough that the run bar stands halfway at the question.
         {"pdf", std::string(4 << 20, 'g')}}}}};
  platform::Status made = discmaker::makeDisc(disc, {});
  ASSERT_TRUE(made.ok()) << made.error();

  ui::Application app(std::make_unique<ui::QtBackend>());
  Controller c(std::vector<std::string>{});
  app.setDelegate(&c);
  testing::givePagesTheirTexts(c);
  SIResource& res = SIResource::sharedSIResource();

  // The sizes are the run's own: the size calculation over the disc.
  // Started by the parent installer, whose disc description names the disc;
  // what its install-parameters event leaves for aeHandller.
  c._LaunchedByHUB = 1;
  ASSERT_EQ(platform::FSPathMakeRef(platform::realPath(list), &_gRef), platform::noErr);
  _gAreaName = "Europe";
  _gZEP_INSTALL = 0;
  _gSelectedCountry = 3;

  bool progress_picture = false;
  ui::Rect frame;
  ScreenDriver driver({{res.TRMString("YES"), "run-question.png", [&] {
                          progress_picture =
                              testing::savePicture(widget(*c.mWindow), "run-progress-page.png");
                          frame = c.mWindow->frame();
                        }}});
  testing::ResultPageFinisher finisher(c, "run-result-page.png");
  QTimer::singleShot(0, [&c] { c.aeHandller(); });
  testing::endAfter(app, c, 60000);
  int status = app.run();
  app.setDelegate(nullptr);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(driver.clicked, std::vector<std::string>{res.TRMString("YES")});
  EXPECT_TRUE(progress_picture);
  EXPECT_TRUE(finisher.pictured());
  EXPECT_FALSE(fs::exists(platform::realPath(old_file)));
  // The main window sits below the centre: its frame's vertical origin
  // (from the bottom of the screen) is the centred one times 0.7712.
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  double centred = (screen.height() - frame.height) / 2;
  EXPECT_GT(frame.height, 0);
  EXPECT_NEAR(frame.y, centred * 0.7712, 5.0);
  // Without a banner beside the list the built-in one shows, and it is a picture.
  QImage banner(QString::fromStdString(c.myZEPView->image()));
  EXPECT_FALSE(banner.isNull()) << c.myZEPView->image();
  EXPECT_TRUE(
      fs::exists(platform::realPath("/Applications/Korvid Utilities/Viewer.app/Contents/Info.plist")));
  auto rows = c.tableView->rows();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(row[1], res.TRMString("str102")) << row[0];
}

}  // namespace
}  // namespace ostrand
