/*
 * Checks which paths the open panel lets a user choose. The fixture fills a temporary root with
 * good and bad applications, a headless backend feeds scripted answers to the panel, and the
 * outcome is read back through the return code, filename() and the transcript. The rules behind
 * the choice are then checked directly through openPanelAccepts and desktopEntryIsApplication,
 * which are called without an Application.
 */
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class OpenPanelTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    makeBundle("/Applications/Preview.app");
    std::filesystem::create_directories(dir_ + "/Applications/Folder.app");  // no Info.plist
    writeFile("/Applications/reader.desktop",
              "[Desktop Entry]\nName=Reader\nType=Application\nExec=reader %f\n");
    writeFile("/Applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=http://example.com/\n");
    // Type=Application stands in a later group here, so a search over the whole text would wrongly
    // take this link for an application.
    writeFile("/Applications/action.desktop",
              "[Desktop Entry]\nType=Link\n[Desktop Action new]\nType=Application\n");
    writeFile("/Applications/notes.txt", "text");
  }
};

TEST_F(OpenPanelTest, OnlyApplicationsCanBeChosen) {
  struct Case {
    std::string answer;
    int code;
    std::string filename;
  };
  // Paths are logical, under the fixture's root, and filename() gives them back without that root
  // and tidied: "/Applications//Preview.app/" comes back as "/Applications/Preview.app". A refused
  // answer ends the run as Cancel with an empty filename.
  const Case cases[] = {
      {"/Applications/Preview.app", kOKButton, "/Applications/Preview.app"},
      {"Preview.app", kOKButton, "/Applications/Preview.app"},  // inside the start folder
      {"/Applications/reader.desktop", kOKButton, "/Applications/reader.desktop"},
      {"/Applications//Preview.app/", kOKButton, "/Applications/Preview.app"},
      {"/Applications/Folder.app", kCancelButton, ""},
      {"/Applications/link.desktop", kCancelButton, ""},
      {"/Applications/action.desktop", kCancelButton, ""},
      {"/Applications/notes.txt", kCancelButton, ""},
      {"/Applications/Missing.app", kCancelButton, ""},
      {"Cancel", kCancelButton, ""},
  };
  for (const auto& c : cases) {
    Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{c.answer}));
    OpenPanel panel;
    EXPECT_EQ(panel.runModalForDirectory("/Applications", "", {"app"}), c.code) << c.answer;
    EXPECT_EQ(panel.filename(), c.filename) << c.answer;
  }
}

TEST_F(OpenPanelTest, UsedUpAnswersCancelAndTheChoiceIsRecorded) {
  Application app(std::make_unique<HeadlessBackend>(std::vector<std::string>{"/Applications/Preview.app"}));
  OpenPanel panel;
  panel.setTitle("Choose an application");
  EXPECT_EQ(panel.runModalForDirectory("/Applications", "", {"app"}), kOKButton);
  // The single scripted answer went to the first run, so this one is cancelled, and the earlier
  // choice must not linger in filename().
  EXPECT_EQ(panel.runModal(), kCancelButton);
  EXPECT_EQ(panel.filename(), "");
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"panel","title":"Choose an application",
      "directory":"/Applications","types":["app"],"answer":"/Applications/Preview.app"})"));
  EXPECT_EQ(lines[1]["answer"], "Cancel");
}

TEST_F(OpenPanelTest, ExtensionsAndFolders) {
  // openPanelAccepts takes real paths, hence the dir_ prefix. The upper-case "TXT" must still
  // match notes.txt.
  OpenPanelRequest text_files{"", "/", {"TXT"}, false};
  EXPECT_TRUE(openPanelAccepts(text_files, dir_ + "/Applications/notes.txt"));
  EXPECT_FALSE(openPanelAccepts(text_files, dir_ + "/Applications/reader.desktop"));
  // An empty list of types lets any file through but not a folder, which needs
  // canChooseDirectories as well.
  OpenPanelRequest anything{"", "/", {}, false};
  EXPECT_TRUE(openPanelAccepts(anything, dir_ + "/Applications/notes.txt"));
  EXPECT_FALSE(openPanelAccepts(anything, dir_ + "/Applications"));
  anything.canChooseDirectories = true;
  EXPECT_TRUE(openPanelAccepts(anything, dir_ + "/Applications"));
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

TEST(DesktopEntries, OnlyTheEntryGroupsTypeCounts) {
  struct Case {
    const char* text;
    bool app;
  };
  // Blanks around the key and value and CRLF line ends are tolerated. Key and value must match in
  // full, so neither Typeface nor Applications counts, and a Type ahead of the group header is
  // ignored.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\n", true},
      {"[Desktop Entry]\r\n  Type = Application \r\n", true},
      {"# comment\n[Desktop Entry]\nTypeface=x\nType=Application", true},
      {"[Desktop Entry]\nType=Link\n[Desktop Action new]\nType=Application\n", false},
      {"Type=Application\n[Desktop Entry]\n", false},
      {"[Desktop Entry]\nType=Applications\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopEntryIsApplication(c.text), c.app) << c.text;
}

}  // namespace
}  // namespace platform::ui
