/*
 * Tests the translation between logical Mac-style paths and the real places they have on disk
 * under a chosen root. Environment variables select the layout, its settings file, the root and
 * the user, and the path functions take their rules from them. The linux cases use the settings of
 * the installer built in this tree, while the mirror layout only puts the root in front. Because
 * the variables belong to the whole process, each test holds its changes in scoped objects, and
 * later ones override earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Layout.h"
#include "platform/foundation/SystemRoot.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ScopedEnv;

// The installer's own table, as the bundle built in this tree carries it.
const std::string kInstallerSettings =
    std::string(OSTRAND_BINARY_DIR) + "/apps/Ostrand.app/Contents/Resources/Settings.plist";

// A user "ana" on a linux machine under root, with nothing of XDG set.
class LinuxLayoutTest : public ::testing::Test {
 protected:
  explicit LinuxLayoutTest(std::string root = "/srv/m") : root_(std::move(root)) {}
  // Must stay declared before env_: members are initialised in declaration order, and the
  // initialiser of env_ reads root_.
  std::string root_;
  // The variables are set while the fixture is being constructed, before any test body runs, and
  // the objects are held as long as the fixture lives.
  std::vector<std::unique_ptr<ScopedEnv>> env_ = [this] {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    auto set = [&](const char* name, std::optional<std::string> value) {
      env.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("OSTRAND_LAYOUT", "linux");
    set("OSTRAND_LAYOUT_SETTINGS", kInstallerSettings);
    set("OSTRAND_ROOT", root_);
    set("HOME", "/home/ana");
    set("USER", "ana");
    // Removed so that the layout's defaults apply, whatever the desktop running the tests has set.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "TMPDIR"})
      set(name, std::nullopt);
    return env;
  }();
};

TEST_F(LinuxLayoutTest, LogicalFoldersHaveTheirLinuxPlacesAndMapBack) {
  struct Case {
    const char* logical;
    const char* real;
  };
  // The more specific rule wins. Under /Library, Preferences goes to etc/opt/korvid and
  // Application Support to var/opt/korvid, both losing their folder names, while Fonts has no rule
  // of its own and keeps Library/Fonts below var/opt/korvid. A path that no rule covers, such as
  // /etc/machine-id, only gets the root in front.
  for (const Case& c : {
           Case{"/Applications/Korvid Utilities/A.app", "/srv/m/opt/korvid/Korvid Utilities/A.app"},
           Case{"/Applications", "/srv/m/opt/korvid"},
           Case{"/Library/Preferences/com.korvid.ic_installer.plist",
                "/srv/m/etc/opt/korvid/com.korvid.ic_installer.plist"},
           Case{"/Library/Application Support/Korvid_Inc_IC/Trellis",
                "/srv/m/var/opt/korvid/Korvid_Inc_IC/Trellis"},
           Case{"/Library/Fonts/f.ttf", "/srv/m/var/opt/korvid/Library/Fonts/f.ttf"},
           Case{"/Users/ana/Library/Preferences/com.korvid.x.plist",
                "/srv/m/home/ana/.config/korvid/com.korvid.x.plist"},
           Case{"/Users/ana/Library/Application Support/Z", "/srv/m/home/ana/.local/share/korvid/Z"},
           Case{"/Users/ana/Desktop/Read Me.pdf", "/srv/m/home/ana/Desktop/Read Me.pdf"},
           Case{"/Users/ana/Music", "/srv/m/home/ana/Music"},
           Case{"/Users/bob/Music", "/srv/m/home/bob/Music"},
           Case{"/Volumes/CARD/DCIM", "/srv/m/media/ana/CARD/DCIM"},
           Case{"/private/tmp/x", "/srv/m/tmp/x"},
           Case{"/etc/machine-id", "/srv/m/etc/machine-id"},
           // A rule covers its folder, not every name that starts alike.
           Case{"/ApplicationsOld/x", "/srv/m/ApplicationsOld/x"},
           Case{"/Applications/../Library/Preferences/p", "/srv/m/etc/opt/korvid/p"},
       }) {
    EXPECT_EQ(platform::realPath(c.logical), c.real) << c.logical;
    // The way back gives the tidy form of the path, so the expected side is standardized too:
    // /Applications/../Library/Preferences/p returns as /Library/Preferences/p.
    EXPECT_EQ(platform::logicalPath(c.real), platform::standardizePath(c.logical)) << c.real;
  }
  EXPECT_EQ(platform::homeFolder(), "/Users/ana");
  // The lower-case desktop of the read-me links is the same folder.
  EXPECT_EQ(platform::realPath("/Users/ana/desktop/r"), "/srv/m/home/ana/Desktop/r");
}

TEST_F(LinuxLayoutTest, TheUsersXdgFoldersAreHonoured) {
  testsupport::TempDir root;
  // Overrides the fixture's root with a real folder, because this test needs files that the layout
  // can read.
  ScopedEnv rootEnv("OSTRAND_ROOT", root.path());
  ScopedEnv config("XDG_CONFIG_HOME", "/home/ana/cfg");
  ScopedEnv data("XDG_DATA_HOME", "/data/ana");
  ScopedEnv tmp("TMPDIR", "/var/tmp/ana");
  // The variable says /home/ana/cfg, but the folder is looked for below the root, so the user's
  // file has to be created there.
  std::filesystem::create_directories(root / "home/ana/cfg");
  std::ofstream(root / "home/ana/cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // Paths taken from the variables get the root in front like any other, and the korvid folder is
  // added below them.
  EXPECT_EQ(platform::realPath("/Users/ana/Library/Preferences/p.plist"),
            root / "home/ana/cfg/korvid/p.plist");
  EXPECT_EQ(platform::realPath("/Users/ana/Library/Application Support/s"), root / "data/ana/korvid/s");
  EXPECT_EQ(platform::realPath("/Users/ana/Desktop/r.pdf"), root / "home/ana/Schreibtisch/r.pdf");
  EXPECT_EQ(platform::realPath("/private/tmp/x"), root / "var/tmp/ana/x");
  // The mapping back uses the same renamed desktop, so Schreibtisch turns into the logical Desktop
  // again.
  EXPECT_EQ(platform::logicalPath(root / "home/ana/Schreibtisch/r.pdf"), "/Users/ana/Desktop/r.pdf");
  // A desktop folder outside the home is not taken from the user's file.
  // (The layout is worked out again when a variable it uses changes.)
  std::ofstream(root / "home/ana/cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/../../etc\"\n";
  ScopedEnv again("TMPDIR", "/var/tmp/again");
  // $HOME/../../etc begins with the home folder but leads out of it, so the prefix alone is not
  // enough. The default Desktop is used instead.
  EXPECT_EQ(platform::realPath("/Users/ana/Desktop/r.pdf"), root / "home/ana/Desktop/r.pdf");
  std::ofstream(root / "home/ana/cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/etc\"\n";
  // A fresh TMPDIR value again makes the layout read the rewritten file; without it the check
  // below would still see the result of the previous one.
  ScopedEnv once("TMPDIR", "/var/tmp/once");
  EXPECT_EQ(platform::realPath("/Users/ana/Desktop/r.pdf"), root / "home/ana/Desktop/r.pdf");
  // A relative XDG folder is not one: the default stands.
  ScopedEnv relative("XDG_CONFIG_HOME", "cfg");
  EXPECT_EQ(platform::realPath("/Users/ana/Library/Preferences/p.plist"),
            root / "home/ana/.config/korvid/p.plist");
}

TEST_F(LinuxLayoutTest, VolumesAreWhereTheDesktopMountsThem) {
  testsupport::TempDir root;
  ScopedEnv rootEnv("OSTRAND_ROOT", root.path());
  std::filesystem::create_directories(root / "run/media/ana/CARD");
  std::filesystem::create_directories(root / "media/ana/DISC");
  // CARD exists only under run/media and DISC only under media, so the place is picked for each
  // volume by where its folder is found.
  EXPECT_EQ(platform::realPath("/Volumes/CARD/DCIM"), root / "run/media/ana/CARD/DCIM");
  EXPECT_EQ(platform::realPath("/Volumes/DISC/x"), root / "media/ana/DISC/x");
  // A volume found in neither place gets the media path, so the answer is still a usable path.
  EXPECT_EQ(platform::realPath("/Volumes/GONE/x"), root / "media/ana/GONE/x");
  EXPECT_EQ(platform::logicalPath(root / "run/media/ana/CARD/DCIM"), "/Volumes/CARD/DCIM");
  // Both parent folders are listed, with media before run/media.
  EXPECT_EQ(platform::realVolumeFolders(),
            (std::vector<std::string>{root / "media/ana", root / "run/media/ana"}));
}

TEST(LayoutTest, TheMirrorLayoutMapsEveryPathToItself) {
  ScopedEnv layout("OSTRAND_LAYOUT", "mirror");
  ScopedEnv settings("OSTRAND_LAYOUT_SETTINGS", kInstallerSettings);
  ScopedEnv root("OSTRAND_ROOT", "/srv/m");
  ScopedEnv home("HOME", "/Users/ana");
  // Nothing is moved to another folder here: the real path is the root followed by the logical
  // path, /srv/m and /Applications/A.app.
  EXPECT_EQ(platform::realPath("/Applications/A.app"), "/srv/m/Applications/A.app");
  EXPECT_EQ(platform::realPath("/Volumes/CARD"), "/srv/m/Volumes/CARD");
  EXPECT_EQ(platform::homeFolder(), "/Users/ana");
  // The mirror has a single volume folder, where the linux layout lists two.
  EXPECT_EQ(platform::realVolumeFolders(), std::vector<std::string>{"/srv/m/Volumes"});
}

// The layout named by the installer's settings file counts for a program
// that has no settings of its own (the parent installer, the tools).
TEST(LayoutTest, AProgramWithoutSettingsTakesTheInstallersLayout) {
  testsupport::TempDir dir;
  std::ofstream(dir / "Settings.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>OSTRAND_LAYOUT</key><string>linux</string>
<key>OSTRAND_LAYOUTS</key><dict><key>linux</key><dict>
<key>Folders</key><dict><key>/Applications</key><string>/opt/k</string><key>/Bad</key><string>relative</string></dict>
</dict></dict>
</dict></plist>)";
  // With the variable absent, the OSTRAND_LAYOUT key in the file decides. The last part of the
  // test sets the variable, and it then overrides the file.
  ScopedEnv layout("OSTRAND_LAYOUT", std::nullopt);
  ScopedEnv settings("OSTRAND_LAYOUT_SETTINGS", dir / "Settings.plist");
  ScopedEnv root("OSTRAND_ROOT", "/srv/m");
  EXPECT_EQ(platform::activeLayout()->name(), "linux");
  // Taken from the Folders table written above: /Applications becomes /opt/k, then the root goes
  // in front.
  EXPECT_EQ(platform::realPath("/Applications/A.app"), "/srv/m/opt/k/A.app");
  // An unusable rule is left out, not applied.
  EXPECT_EQ(platform::realPath("/Bad/x"), "/srv/m/Bad/x");
  // An unknown layout name falls back to the mirror, which is logged.
  ScopedEnv unknown("OSTRAND_LAYOUT", "plan9");
  // The fallback also drops the file's folder rules, so /Applications is no longer sent to /opt/k.
  EXPECT_TRUE(platform::activeLayout()->isMirror());
  EXPECT_EQ(platform::realPath("/Applications/A.app"), "/srv/m/Applications/A.app");
}

}  // namespace
