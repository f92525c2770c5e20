/*
 * Tests opening an application bundle, reading its property list, looking up strings and resource
 * files, and loading its executable. Before each test the fixture clears the language variables,
 * writes a small App.app into a temporary folder and opens it, and the tests query that bundle.
 * Lookups follow the environment at the moment of the call, so a test switches language with
 * setenv while the bundle is already open.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "tests/support/TempDir.h"

namespace {

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Keeps the process's language settings from leaking into the lookups.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      // Copied into a string before unsetenv, since the pointer from getenv may not stay valid
      // once the environment changes.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    dir_.write("App.app/Contents/Info.plist",
               plist("<dict><key>CFBundleIdentifier</key><string>jp.example.app</string>"
                     "<key>CFBundleExecutable</key><string>App</string>"
                     "<key>CFBundleSignature</key><string>TRMc</string></dict>"));
    dir_.write("App.app/Contents/Resources/Localizable_en.strings",
               plist("<dict><key>erm100</key><string>An error occurred (%d).</string></dict>"));
    dir_.write("App.app/Contents/Resources/ja.lproj/Localizable.strings",
               plist("<dict><key>OK</key><string>\xe5\xae\x9f\xe8\xa1\x8c</string></dict>"));
    dir_.write("App.app/Contents/Resources/en.lproj/Localizable.strings",
               plist("<dict><key>OK</key><string>Go</string></dict>"));
    dir_.write("App.app/Contents/Resources/ja.lproj/ReadMe.rtf", "ja");
    dir_.write("App.app/Contents/Resources/Shared.txt", "global");
    dir_.write("App.app/Contents/Resources/en.lproj/Shared.txt", "en");
    bundle_ = platform::Bundle::open(dir_ / "App.app");
    // A fatal failure here skips the test body, but TearDown still runs and restores the
    // environment.
    ASSERT_NE(bundle_, nullptr);
  }
  void TearDown() override {
    // Cleared first because a test may have set a variable that was absent before; only those
    // recorded in saved_ come back.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Declared before bundle_, so it is destroyed after the fixture lets go of the bundle.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::Bundle> bundle_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(BundleTest, InfoDictionary) {
  EXPECT_EQ(bundle_->identifier(), "jp.example.app");
  EXPECT_EQ(bundle_->signature(), "TRMc");
  EXPECT_EQ(bundle_->executablePath(), dir_ / "App.app/Contents/MacOS/App");
}

TEST_F(BundleTest, MissingOrDamagedBundleIsRefused) {
  EXPECT_EQ(platform::Bundle::open(dir_ / "None.app"), nullptr);
  // The inner dict is never closed, so the file exists but is not well-formed XML.
  dir_.write("Bad.app/Contents/Info.plist", "<plist><dict><key>x</key></plist>");
  EXPECT_EQ(platform::Bundle::open(dir_ / "Bad.app"), nullptr);
}

TEST_F(BundleTest, StringTablesFallBackToTheKey) {
  EXPECT_EQ(bundle_->localizedString("erm100", "", "Localizable_en"), "An error occurred (%d).");
  EXPECT_EQ(bundle_->localizedString("nokey", "", "Localizable_en"), "nokey");
  EXPECT_EQ(bundle_->localizedString("erm100", "", "Localizable_xx"), "erm100");
  EXPECT_EQ(bundle_->localizedString("nokey", "Default", "Localizable_en"), "Default");
}

TEST_F(BundleTest, LocalizedTablesFollowTheLanguage) {
  // With no language variable set, the en.lproj table answers. Setting LANG afterwards changes the
  // next lookup on the same bundle, so neither the language nor the table found for it may be
  // fixed at open.
  EXPECT_EQ(bundle_->localizedString("OK"), "Go");
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(bundle_->localizedString("OK"), "\xe5\xae\x9f\xe8\xa1\x8c");
}

TEST_F(BundleTest, ResourcesGlobalFirstThenLanguages) {
  // Shared.txt exists both directly in Resources and in en.lproj; without a named language the
  // global copy wins.
  EXPECT_EQ(bundle_->pathForResource("Shared", "txt"), dir_ / "App.app/Contents/Resources/Shared.txt");
  // Only in the Japanese folder: found once Japanese is among the languages.
  EXPECT_EQ(bundle_->pathForResource("ReadMe", "rtf"), std::nullopt);
  ::setenv("LANGUAGE", "fr:ja", 1);
  // There is no fr.lproj, so the search moves on to ja, the second entry of the list.
  EXPECT_EQ(bundle_->pathForResource("ReadMe", "rtf"),
            dir_ / "App.app/Contents/Resources/ja.lproj/ReadMe.rtf");
  // Naming "en" goes straight to that language's copy, past the global one.
  EXPECT_EQ(bundle_->pathForResource("Shared", "txt", "", "en"),
            dir_ / "App.app/Contents/Resources/en.lproj/Shared.txt");
  EXPECT_EQ(bundle_->pathForResource("Nothing", "txt"), std::nullopt);
  EXPECT_EQ(bundle_->pathForResource("", ""), std::nullopt);
}

TEST_F(BundleTest, LoadFailsCleanlyWithoutExecutable) {
  EXPECT_FALSE(bundle_->load());
  EXPECT_NE(bundle_->loadError().find("not found"), std::string::npos);
  EXPECT_EQ(bundle_->principalClass(), nullptr);
  // Now the file exists but cannot be loaded. The changed message shows that the earlier failure
  // was not remembered and load tried again.
  dir_.write("App.app/Contents/MacOS/App", "not an object file");
  EXPECT_FALSE(bundle_->load());
  EXPECT_NE(bundle_->loadError().find("cannot load"), std::string::npos);
}

TEST_F(BundleTest, LoadsAnExecutableAndItsPrincipalClass) {
  std::filesystem::create_directories(dir_ / "App.app/Contents/MacOS");
  std::filesystem::copy_file(TEST_PLUGIN_PATH, dir_ / "App.app/Contents/MacOS/App");
  ASSERT_TRUE(bundle_->load()) << bundle_->loadError();
  EXPECT_TRUE(bundle_->load());  // again: already loaded
  struct Principal {
    const char* name;
    int version;
  };
  // The bundle hands out an untyped pointer, so Principal must match the plugin's own structure in
  // field order and types.
  auto* principal = static_cast<Principal*>(bundle_->principalClass());
  ASSERT_NE(principal, nullptr);
  EXPECT_STREQ(principal->name, "TestPrincipal");
  EXPECT_EQ(principal->version, 3);
  auto answer = reinterpret_cast<int (*)()>(bundle_->symbol("TestPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(bundle_->symbol("NoSuchFunction"), nullptr);
}

}  // namespace
