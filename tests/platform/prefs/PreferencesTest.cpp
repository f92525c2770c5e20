/*
 * Checks that preference values are held in memory until a domain is synchronised, and what
 * synchronising does to the property list on disk. Each test works in its own temporary root with
 * a made-up home directory, set through the environment before any preference call. Values go in
 * through the setter, and the tests then look at them through the getter, in the file itself, or
 * both.
 */
#include <gtest/gtest.h>

#include "platform/foundation/SystemRoot.h"
#include "platform/prefs/Preferences.h"
#include "tests/support/StubTools.h"

namespace {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class PreferencesTest : public ::testing::Test {
 protected:
  // Turns the domain's path into the real one under the temporary root, so the tests can look at
  // the file behind the API.
  std::string file(const std::string& domain, PreferenceHost host = PreferenceHost::Any) const {
    return realPath(preferenceFilePath(domain, host));
  }
  // Must stay ahead of rootSetting_, whose initialiser reads the path; members are built in the
  // order they are declared.
  TempDir root_;
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
  ScopedEnv home_{"HOME", "/Users/tester"};
};

TEST_F(PreferencesTest, ValuesWaitInMemoryUntilSynchronised) {
  preferencesSetValue("key", PlistValue("value"), "com.example.a");
  EXPECT_EQ(preferencesCopyValue("key", "com.example.a"), PlistValue("value"));
  // The getter above already sees the value, so this shows that it came from memory.
  EXPECT_FALSE(testsupport::fs::exists(file("com.example.a")));
  ASSERT_TRUE(preferencesSynchronize("com.example.a"));
  EXPECT_EQ(file("com.example.a"), root_.path() + "/Users/tester/Library/Preferences/com.example.a.plist");
  auto stored = readPlistFile(file("com.example.a"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->stringFor("key"), "value");

  // Setting no value removes the key, and the removal goes through a synchronise like any other
  // change.
  preferencesSetValue("key", std::nullopt, "com.example.a");
  ASSERT_TRUE(preferencesSynchronize("com.example.a"));
  EXPECT_EQ(preferencesCopyValue("key", "com.example.a"), std::nullopt);
}

TEST_F(PreferencesTest, SynchronisingMergesWithChangesMadeByOthers) {
  PlistValue outside;
  outside.set("theirs", 1);
  testsupport::fs::create_directories(testsupport::fs::path(file("com.example.b")).parent_path());
  ASSERT_TRUE(writePlistFile(file("com.example.b"), outside).ok());
  EXPECT_EQ(preferencesCopyValue("theirs", "com.example.b"), PlistValue(1));
  // The file already holds a key this process never set. Synchronising must add the new one beside
  // it; writing out only its own changes would lose theirs.
  preferencesSetValue("ours", PlistValue(true), "com.example.b");
  ASSERT_TRUE(preferencesSynchronize("com.example.b"));
  auto stored = readPreferenceDomain("com.example.b");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->get("theirs")->integer(), 1);
  EXPECT_EQ(stored->get("ours")->boolean(), true);
}

TEST_F(PreferencesTest, CurrentHostDomainsLiveInByHost) {
  preferencesSetValue("k", PlistValue("host"), "com.example.c", PreferenceHost::Current);
  ASSERT_TRUE(preferencesSynchronize("com.example.c", PreferenceHost::Current));
  // The two hosts are separate stores: a lookup for any host does not fall back to the current
  // host's value.
  EXPECT_EQ(preferencesCopyValue("k", "com.example.c"), std::nullopt);
  EXPECT_EQ(preferencesCopyValue("k", "com.example.c", PreferenceHost::Current), PlistValue("host"));
  // The search text ends in a dot because more of the name follows the domain; what follows is not
  // checked.
  EXPECT_NE(file("com.example.c", PreferenceHost::Current).find("/Library/Preferences/ByHost/com.example.c."),
            std::string::npos);
}

TEST_F(PreferencesTest, BadDomainsAndDamagedFilesAreRefusedWithoutLosingTheFile) {
  for (const char* bad : {"", "../escape", "a/b", ".hidden"}) {
    EXPECT_FALSE(isValidPreferenceDomain(bad)) << bad;
    // The setter reports nothing, so the refusal of a bad name shows only when synchronising
    // fails.
    preferencesSetValue("k", PlistValue(1), bad);
    EXPECT_FALSE(preferencesSynchronize(bad)) << bad;
  }
  testsupport::writeText(file("com.example.broken"), "not a property list");
  preferencesSetValue("k", PlistValue(1), "com.example.broken");
  EXPECT_FALSE(preferencesSynchronize("com.example.broken"));
  // The pending value cannot be merged into a file that does not parse. The old bytes must stay as
  // they were, rather than be replaced by a fresh list with one key.
  EXPECT_EQ(testsupport::readText(file("com.example.broken")), "not a property list");
  EXPECT_FALSE(readPreferenceDomain("com.example.broken").ok());
}

}  // namespace
