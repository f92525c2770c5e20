/*
 * Builds application bundles in a temporary machine and checks the menu entries that
 * syncDesktopEntries writes, keeps and removes for them. The fixture points the environment at
 * that machine, makeBundle puts a bundle where "/Applications" leads under the linux layout, and
 * the tests then read the .desktop files in menu_. A sync reports what it wrote, removed and
 * failed at, and the tests compare those lists with what is on disk. The last two tests do without
 * the fixture: one uses the mirror layout, the other calls the quoting function directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth/Spawn.h"
#include "platform/foundation/FileIO.h"
#include "platform/workspace/DesktopEntries.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

// Taken from the build tree, so the application's resources have to be built before the linux
// layout can be tested.
const std::string kInstallerSettings =
    std::string(OSTRAND_BINARY_DIR) + "/apps/Ostrand.app/Contents/Resources/Settings.plist";

// A linux machine in a folder, with the user "ana", and a way to put
// application bundles into its "/Applications".
class DesktopEntriesTest : public ::testing::Test {
 protected:
  // Declared first because the members below build their values from its path. Members are
  // destroyed in reverse order, so the folder goes last.
  testsupport::TempDir root_;
  // The lambda runs once for each test while the fixture is built, before the test body makes any
  // platform call. The guards are kept in the vector so that the settings last as long as the
  // fixture.
  std::vector<std::unique_ptr<ScopedEnv>> env_ = [this] {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    auto set = [&](const char* name, std::optional<std::string> value) {
      env.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("OSTRAND_LAYOUT", "linux");
    set("OSTRAND_LAYOUT_SETTINGS", kInstallerSettings);
    set("OSTRAND_ROOT", root_.path());
    set("HOME", "/home/ana");
    set("USER", "ana");
    // These variables would take precedence over the folders below HOME. A value inherited from
    // the session running the tests could send entries elsewhere than menu_.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR"}) set(name, std::nullopt);
    return env;
  }();
  // Entries go to the machine's menus with administrator rights, else the user's.
  std::string menu_ = ::geteuid() == 0 ? root_ / "usr/local/share/applications"
                                       : root_ / "home/ana/.local/share/applications";
  // The place that "/Applications" stands for under these settings. The tests pass the logical
  // name to the sync and find this real path in the entries.
  std::string apps_ = root_ / "opt/korvid/Korvid Utilities";

  // A bundle whose executable is a script (runs here) or foreign bytes.
  std::string makeBundle(const std::string& name, const std::string& identifier, bool runnable = true,
                         const std::string& icon = {}) {
    std::string bundle = apps_ + "/" + name + ".app";
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources/ja.lproj");
    std::string info =
        "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>run</string>"
        "<key>CFBundleName</key><string>" +
        name + "</string>";
    // With an empty identifier the key is left out altogether, and the sync then has to make up a
    // file name for the entry from the bundle's name.
    if (!identifier.empty()) info += "<key>CFBundleIdentifier</key><string>" + identifier + "</string>";
    if (!icon.empty()) info += "<key>CFBundleIconFile</key><string>" + icon + "</string>";
    // Values go into the XML as they are, so a name passed in must not hold an ampersand or a
    // less-than sign. Quotes, dollars, percents and backslashes are fine in element text.
    info += "</dict></plist>";
    std::ofstream(bundle + "/Contents/Info.plist") << info;
    std::ofstream(bundle + "/Contents/Resources/ja.lproj/InfoPlist.strings")
        << "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>ビューア</string></dict></plist>";
    std::ofstream(bundle + "/Contents/MacOS/run")
        << (runnable ? "#!/bin/sh\nexit 0\n" : "\xca\xfe\xba\xbe\x00\x00");
    // The execute bit is set for foreign bytes too, so a bundle that gets no entry is turned down
    // for its content and not for its permissions.
    fs::permissions(bundle + "/Contents/MacOS/run", fs::perms(0755));
    return bundle;
  }

  // A file that cannot be read gives an empty string. A missing entry therefore shows up as a
  // failed search in the test and not as a crash.
  static std::string read(const std::string& path) {
    auto text = platform::readTextFile(path);
    return text ? *text : std::string();
  }
};

TEST_F(DesktopEntriesTest, InstalledBundlesGetValidEntriesAndLoseThemWithTheBundle) {
  std::string viewer = makeBundle("Korvid Viewer", "com.korvid.viewer");
  fs::create_directories(viewer + "/Contents/Resources");
  std::ofstream(viewer + "/Contents/Resources/viewer.png") << "not really a picture";
  // Replaces the property list from makeBundle. The display name differs from the bundle's name,
  // and the icon is named without an extension, so the sync has to find viewer.png by itself.
  std::ofstream(viewer + "/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>run</string>"
         "<key>CFBundleIdentifier</key><string>com.korvid.viewer</string>"
         "<key>CFBundleDisplayName</key><string>Korvid Viewer 3</string>"
         "<key>CFBundleIconFile</key><string>viewer</string></dict></plist>";
  // Quotes, a dollar, a percent and a backslash in the path; no identifier.
  std::string odd = makeBundle("Odd \"$HOME\" 100% \\ App", "");
  makeBundle("Foreign", "com.korvid.foreign", false);
  // A bundle inside a bundle is part of it, not an application of its own.
  fs::create_directories(viewer + "/Contents/Helpers");
  // The copy is runnable like its source, so only its place inside the viewer can keep it from
  // getting an entry.
  fs::copy(odd, viewer + "/Contents/Helpers/Inner.app", fs::copy_options::recursive);

  auto changes = platform::syncDesktopEntries("/Applications");
  EXPECT_TRUE(changes.errors.empty()) << changes.errors.front();
  // Two out of four bundles: Foreign cannot run here and Inner.app lies inside the viewer, which
  // leaves the viewer and the odd one.
  ASSERT_EQ(changes.written.size(), 2u);
  EXPECT_FALSE(fs::exists(menu_ + "/com.korvid.foreign.desktop"));

  std::string entry = read(menu_ + "/com.korvid.viewer.desktop");
  EXPECT_NE(entry.find("\nName=Korvid Viewer 3\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nName[ja]=ビューア\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + viewer + "/Contents/Resources/viewer.png\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + viewer + "/Contents/MacOS/run\"\n"), std::string::npos) << entry;

  // The made-up name puts an underscore for each character that is not kept. Space, quote and
  // dollar give the three after Odd, quote and space the two after HOME, and percent, space,
  // backslash and space the four before App.
  std::string oddEntry = read(menu_ + "/com.korvid.installed.Odd___HOME__100____App.desktop");
  // The Exec quoting (\", \$, %%, \\) under the string escape (\ as \\).
  EXPECT_NE(oddEntry.find("Exec=\"" + apps_ +
                          "/Odd \\\\\"\\\\$HOME\\\\\" 100%% \\\\\\\\ App.app/Contents/MacOS/run\"\n"),
            std::string::npos)
      << oddEntry;

  if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    for (const std::string& written : changes.written) {
      auto run = platform::runProgram("/usr/bin/desktop-file-validate", {written});
      ASSERT_TRUE(run) << run.error();
      EXPECT_EQ(run->exitStatus, 0) << written << ":\n" << run->output << run->errors;
    }
  }

  // Nothing changed: nothing is written again.
  EXPECT_TRUE(platform::syncDesktopEntries("/Applications").written.empty());

  // Another program's entry is never touched, even for a bundle that is gone.
  std::ofstream(menu_ + "/other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
  fs::remove_all(viewer);
  // Only the viewer's entry may go. The odd bundle is still in place, so its entry has to survive
  // the same pass.
  changes = platform::syncDesktopEntries("/Applications");
  EXPECT_EQ(changes.removed, std::vector<std::string>{menu_ + "/com.korvid.viewer.desktop"});
  EXPECT_TRUE(fs::exists(menu_ + "/other.desktop"));
  EXPECT_TRUE(fs::exists(menu_ + "/com.korvid.installed.Odd___HOME__100____App.desktop"));
}

TEST_F(DesktopEntriesTest, AnEntryOfAnotherProgramWithTheSameNameIsKept) {
  makeBundle("Korvid Viewer", "com.korvid.viewer");
  fs::create_directories(menu_);
  const std::string theirs = "[Desktop Entry]\nType=Application\nName=Theirs\nExec=theirs\n";
  std::ofstream(menu_ + "/com.korvid.viewer.desktop") << theirs;
  // The entry's file name comes from the identifier, so it meets the file already there. The sync
  // must report one error and leave that file's text as it was.
  auto changes = platform::syncDesktopEntries("/Applications");
  EXPECT_TRUE(changes.written.empty());
  EXPECT_EQ(changes.errors.size(), 1u);
  EXPECT_EQ(read(menu_ + "/com.korvid.viewer.desktop"), theirs);
}

TEST_F(DesktopEntriesTest, NamesThatWouldBreakTheEntryGiveNone) {
  std::string bundle = makeBundle("Line", "com.korvid.line");
  std::ofstream(bundle + "/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>run</string>"
         "<key>CFBundleIdentifier</key><string>com.korvid.line</string>"
         "<key>CFBundleName</key><string>A\nExec=/bin/evil</string></dict></plist>";
  // The name holds a real line break. Written raw, it would start a second Exec line in the entry;
  // escaped, it stays on the Name line as a backslash and an n.
  auto text = platform::desktopEntryText(bundle);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\nExec=/bin/evil"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nName=A\\nExec=/bin/evil\n"), std::string::npos) << *text;
}

TEST(DesktopEntryMirrorTest, TheMirrorLayoutHasNoMenus) {
  testsupport::TempDir root;
  ScopedEnv layout("OSTRAND_LAYOUT", "mirror");
  ScopedEnv rootEnv("OSTRAND_ROOT", root.path());
  fs::create_directories(root / "Applications/A.app/Contents/MacOS");
  std::ofstream(root / "Applications/A.app/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>run</string></dict></plist>";
  std::ofstream(root / "Applications/A.app/Contents/MacOS/run") << "#!/bin/sh\n";
  fs::permissions(root / "Applications/A.app/Contents/MacOS/run", fs::perms(0755));
  // The bundle is complete and its script executable, so the layout alone accounts for the empty
  // result.
  auto changes = platform::syncDesktopEntries("/Applications");
  EXPECT_TRUE(changes.written.empty());
  EXPECT_FALSE(fs::exists(root / "usr"));
}

TEST(DesktopEntryQuotingTest, ExecArgumentsAreQuoted) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // Only the quoting of one argument is tested here, not the string escape that a whole entry
  // adds. So a"b gains one backslash, where the entry of the odd bundle above shows two.
  for (const Case& c :
       {Case{"/opt/a b/run", "\"/opt/a b/run\""}, Case{"a\"b", "\"a\\\"b\""},
        Case{"$x`y`", "\"\\$x\\`y\\`\""}, Case{"50%", "\"50%%\""}, Case{"a\\b", "\"a\\\\b\""}}) {
    EXPECT_EQ(platform::quoteExecArgument(c.argument), c.quoted) << c.argument;
  }
}

}  // namespace
