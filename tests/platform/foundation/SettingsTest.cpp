/*
 * Checks the order in which a setting is looked up: an environment variable of the same name, then
 * the bundle's Settings.plist, then the caller's default.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Settings.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Settings, EnvironmentOverridesThePropertyList) {
  testsupport::TempDir dir;
  dir.write("X.app/Contents/Resources/Settings.plist",
            "<plist version=\"1.0\"><dict><key>TEST_SETTING_A</key><string>from plist</string>"
            "<key>TEST_SETTING_N</key><real>1.5</real><key>TEST_SETTING_B</key><true/></dict></plist>");
  auto s = platform::Settings::fromBundlePath(dir / "X.app");
  EXPECT_EQ(s.string("TEST_SETTING_A", ""), "from plist");
  EXPECT_EQ(s.number("TEST_SETTING_N", 0), 1.5);
  EXPECT_TRUE(s.flag("TEST_SETTING_B", false));
  // Without a default, an unknown name gives nullopt.
  EXPECT_EQ(s.string("TEST_SETTING_NONE"), std::nullopt);
  ::setenv("TEST_SETTING_A", "from env", 1);
  ::setenv("TEST_SETTING_N", "0.25", 1);
  // s was loaded before setenv ran, so the environment has to be consulted at lookup.
  EXPECT_EQ(s.string("TEST_SETTING_A", ""), "from env");
  EXPECT_EQ(s.number("TEST_SETTING_N", 0), 0.25);
  ::setenv("TEST_SETTING_N", "not a number", 1);
  // An unreadable number in the environment still hides the plist's 1.5: the result is the
  // default, 9.
  EXPECT_EQ(s.number("TEST_SETTING_N", 9), 9);
  ::unsetenv("TEST_SETTING_A");
  ::unsetenv("TEST_SETTING_N");
}

TEST(Settings, MissingOrDamagedFileGivesDefaults) {
  testsupport::TempDir dir;
  EXPECT_EQ(platform::Settings::fromBundlePath(dir / "None.app").string("TEST_SETTING_X", "d"), "d");
  // Cut off inside a dictionary, the file cannot be parsed and must count as absent.
  dir.write("Y.app/Contents/Resources/Settings.plist", "<plist><dict><key>");
  EXPECT_EQ(platform::Settings::fromBundlePath(dir / "Y.app").string("TEST_SETTING_X", "d"), "d");
}

}  // namespace
