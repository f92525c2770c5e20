/*
 * Checks the making of launcher copies: bundles holding the Leafwick program, documents and texts.
 * One test reads a copy made by the build, one asks makeLauncherCopy for copies it must refuse,
 * and one feeds parseStringTable good and bad tables. Refusals are checked by their message and by
 * what is left on disk.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Plist.h"
#include "tests/launcher/LauncherFixture.h"

namespace leafwick {
namespace {

using readme_launcher::LauncherCopySpec;
using testing::LauncherFixture;

class LauncherCopyTest : public LauncherFixture {};

// Needs no fixture, because SAMPLE_COPY already exists when the tests run.
TEST(LauncherCopyAtBuildTime, CarriesDocumentsTextsAndVersion) {
  auto bundle = platform::Bundle::open(SAMPLE_COPY);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier(), "jp.co.korvid.Leafwick");
  EXPECT_TRUE(std::filesystem::is_regular_file(bundle->executablePath()));
  auto readme = platform::readPlistFile(bundle->resourcePath() + "/ReadMeInfo.plist");
  ASSERT_TRUE(readme.ok());
  EXPECT_EQ(readme->stringFor("ReadMeVersion"), "1.10");

  auto en = platform::readPlistFile(bundle->resourcePath() + "/en.lproj/Localizable.strings");
  auto ja = platform::readPlistFile(bundle->resourcePath() + "/ja.lproj/Localizable.strings");
  ASSERT_TRUE(en.ok() && ja.ok());
  EXPECT_EQ(en->stringFor("filename"), "Sample Manual");  // the single text wins over the file
  EXPECT_EQ(en->stringFor("DIALOG_Alt"), "Choose Application…");
  EXPECT_EQ(ja->stringFor("DIALOG_OK"), "OK");
  // The document's file name is stored in two parts in each language's table: "Manual" and "txt"
  // for Manual.txt.
  for (const auto* table : {&*en, &*ja}) {
    EXPECT_EQ(table->stringFor("name"), "Manual");
    EXPECT_EQ(table->stringFor("extension"), "txt");
  }
  EXPECT_EQ(testing::readAll(bundle->resourcePath() + "/ja.lproj/Manual.txt"), "Sample manual (Japanese)\n");
}

TEST_F(LauncherCopyTest, RefusesWhatItCannotMakeAndKeepsTheOldCopy) {
  // This copy is made without a version, so it has no ReadMeInfo.plist. The checks at the end of
  // the loop depend on that.
  auto good = makeCopyWithDocument();
  // Each case spoils one thing in an otherwise valid order, so the refusal can only come from that
  // change. The changes are lambdas without captures, which is what lets them be plain function
  // pointers.
  struct Case {
    const char* what;
    void (*change)(LauncherCopySpec&);
    const char* error_part;
  };
  const Case cases[] = {
      {"output not a bundle", [](LauncherCopySpec& s) { s.output += "/.."; }, "X.app"},
      {"no program", [](LauncherCopySpec& s) { s.executable = "/nonexistent/Leafwick"; },
       "the Leafwick program /nonexistent/Leafwick: No such file or directory"},
      {"no document", [](LauncherCopySpec& s) { s.documents["fr"] = "/nonexistent.pdf"; },
       "the document /nonexistent.pdf: No such file or directory"},
      {"a folder as the document", [](LauncherCopySpec& s) { s.documents["fr"] = "/"; },
       "the document /: not a regular file"},
      {"language escaping its folder", [](LauncherCopySpec& s) { s.strings["../x"] = {}; }, "bad language"},
      {"global document hides a language's", [](LauncherCopySpec& s) { s.documents["ja"] = s.documents[""]; },
       "hides"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LauncherCopySpec spec;
    spec.executable = LEAFWICK_EXE;
    // Aims at the existing copy, so that a refusal which came too late would show as damage to it.
    spec.output = good;
    spec.documents[""] = document_;
    spec.version = "9";
    c.change(spec);
    auto status = readme_launcher::makeLauncherCopy(spec);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find(c.error_part), std::string::npos) << status.error();
    // The refused order has version "9", and a version is what brings this file into a copy. Its
    // presence would mean that parts of the new copy had replaced the old one.
    EXPECT_FALSE(
        std::filesystem::exists(good + "/Contents/Resources/ReadMeInfo.plist"));  // the old copy stays
    EXPECT_TRUE(std::filesystem::exists(good + "/Contents/Resources/ReadMe.pdf"));
  }
}

// A table is accepted as JSON or as a property list, but in both it must be a dictionary with
// string values: a list, or the number 1 as a value, is refused. So are the "key = value;" form
// and empty text.
TEST(StringTableFiles, JsonOrPropertyListOfStrings) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"DIALOG_OK":"OK"})", true},
      {"<plist><dict><key>DIALOG_OK</key><string>OK</string></dict></plist>", true},
      {R"(["OK"])", false},
      {R"({"DIALOG_OK":1})", false},
      {"<plist><dict><key>DIALOG_OK</key><integer>1</integer></dict></plist>", false},
      {"<plist><array/></plist>", false},
      {"DIALOG_OK = OK;", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto table = readme_launcher::parseStringTable(c.text);
    // Stops at the first wrong verdict, since the lines below rely on it to choose between reading
    // the table and reading the error.
    ASSERT_EQ(table.ok(), c.ok) << c.text;
    if (table) {
      EXPECT_EQ(table->at("DIALOG_OK"), "OK");
    } else {
      EXPECT_FALSE(table.error().empty());
    }
  }
}

}  // namespace
}  // namespace leafwick
