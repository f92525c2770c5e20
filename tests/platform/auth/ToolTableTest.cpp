/*
 * Checks the lookup from a tool's original path to the program that is run for it. Tables are
 * written to a temporary folder, read directly, and then read again through the OSTRAND_TOOLS
 * setting, so that the reader and the lookup must agree. With the setting absent, the lookup
 * answers from the built-in table. The last test covers the administrator group and the name of
 * the logged-in user.
 */
#include <gtest/gtest.h>

#include "platform/auth/ToolTable.h"
#include "tests/support/StubTools.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(ToolTable, RelativeProgramsAreFoundBesideTheTable) {
  TempDir dir;
  testsupport::writeText(dir / "table.plist",
                         "<plist><dict><key>/usr/bin/ditto</key><string>bin/ditto</string>"
                         "<key>/bin/rm</key><string>/usr/bin/rm</string></dict></plist>");
  auto table = platform::readToolTable(dir / "table.plist");
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(table->at("/usr/bin/ditto"), dir / "bin/ditto");
  EXPECT_EQ(table->at("/bin/rm"), "/usr/bin/rm");

  ScopedEnv setting("OSTRAND_TOOLS", dir / "table.plist");
  EXPECT_EQ(platform::toolProgram("/usr/bin/ditto"), dir / "bin/ditto");
  // A table that is set replaces the built-in one whole: /bin/mv is not among its two entries, so
  // there is no program for it.
  EXPECT_EQ(platform::toolProgram("/bin/mv"), std::nullopt);
}

TEST(ToolTable, BrokenTablesAreRefusedAndNeverFallBack) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c :
       {Case{"not a plist", "garbage"}, Case{"array", "<plist><array/></plist>"},
        Case{"relative tool", "<plist><dict><key>rm</key><string>/usr/bin/rm</string></dict></plist>"},
        Case{"empty program", "<plist><dict><key>/bin/rm</key><string></string></dict></plist>"},
        Case{"number", "<plist><dict><key>/bin/rm</key><integer>1</integer></dict></plist>"}}) {
    std::string file = dir / (std::string(c.name) + ".plist");
    testsupport::writeText(file, c.text);
    EXPECT_FALSE(platform::readToolTable(file).ok()) << c.name;
    ScopedEnv setting("OSTRAND_TOOLS", file);
    // The built-in table does name a program for /bin/rm, so an empty answer here shows that it
    // was not used in place of the refused table.
    EXPECT_EQ(platform::toolProgram("/bin/rm"), std::nullopt) << c.name;
  }
}

TEST(ToolTable, BuiltInTableNamesTheSystemsToolsAndOurStandIns) {
  ScopedEnv setting("OSTRAND_TOOLS", std::nullopt);
  EXPECT_EQ(platform::toolProgram("/bin/rm"), "/usr/bin/rm");
  EXPECT_EQ(platform::toolProgram("/usr/sbin/chown"), "/usr/bin/chown");
  ASSERT_TRUE(platform::toolProgram("/usr/bin/ditto").has_value());
  EXPECT_EQ(testsupport::fs::path(*platform::toolProgram("/usr/bin/ditto")).filename(), "ditto");
  EXPECT_TRUE(platform::isOriginalToolPath("/usr/bin/getconf"));
  EXPECT_FALSE(platform::isOriginalToolPath("/Volumes/Disc/RootCommand"));
}

TEST(ToolTable, AdministratorGroupIsASetting) {
  {
    ScopedEnv group("OSTRAND_ADMIN_GROUP", "staff");
    EXPECT_EQ(platform::administratorGroup(), "staff");
  }
  // The first ScopedEnv ended with its block, so the two never hold the same variable at once.
  ScopedEnv unset("OSTRAND_ADMIN_GROUP", std::nullopt);
  EXPECT_FALSE(platform::administratorGroup().empty());
  EXPECT_FALSE(platform::loggedInUserName().empty());
}

}  // namespace
