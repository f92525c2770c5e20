/*
 * Checks how the installer reads its command line and whether its text tables are complete. The
 * first two tests run argument lists, program name first, through the parsers and compare the
 * results with tables of expected values. The last one opens the built application bundle under
 * OSTRAND_BINARY_DIR, so the app must be built before it runs. It then looks up each name in the
 * key list once per language and tries the fallbacks for an unknown key and an unknown language.
 */
#include <gtest/gtest.h>

#include "Prj/Controller/LaunchArguments.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Bundle.h"

namespace ostrand {
namespace {

// Rows are filled in by position and three of the flags sit side by side, so reordering the fields
// would silently change what each row expects.
struct Case {
  std::vector<std::string> args;
  bool byDeltaflow;
  int pid;
  bool hide;
  bool component;
  bool autoUpdate;
};

TEST(LaunchArguments, Table) {
  // '/ProcessID' counts only if an argument follows it. That argument is read as a number from its
  // leading digits, so "77x" gives 77 and "/HideProgressBar" gives 0, yet the latter still takes
  // effect as a switch. Component mode needs both a launcher's process ID argument and the hidden
  // progress bar. Switches match by exact case.
  const std::vector<Case> cases = {
      {{"Ostrand"}, false, 0, false, false, false},
      {{"Ostrand", "/HideProgressBar", "/ProcessID", "4711"}, true, 4711, true, true, false},
      {{"Ostrand", "/ProcessID", "4711"}, true, 4711, false, false, false},
      {{"Ostrand", "/ProcessID"}, false, 0, false, false, false},
      {{"Ostrand", "/ProcessID", "/HideProgressBar"}, true, 0, true, true, false},
      {{"Ostrand", "/HideProgressBar"}, false, 0, true, false, false},
      {{"Ostrand", "/AutoUpdate"}, false, 0, false, false, true},
      {{"Ostrand", "/AutoUpdate", "/ProcessID", "12", "/HideProgressBar"}, true, 12, true, true, true},
      {{"Ostrand", "/processid", "12", "/hideprogressbar", "/autoupdate"}, false, 0, false, false, false},
      {{"Ostrand", "/lang", "ja", "/ProcessID", "77x"}, true, 77, false, false, false},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    LaunchArguments got = parseLaunchArguments(c.args);
    EXPECT_EQ(got.isLaunchedByDeltaflow, c.byDeltaflow) << name;
    EXPECT_EQ(got.pid, c.pid) << name;
    EXPECT_EQ(got.hideProgressBar, c.hide) << name;
    EXPECT_EQ(got.isComponentMode, c.component) << name;
    EXPECT_EQ(got.isAutoUpdateMode, c.autoUpdate) << name;
  }
}

TEST(SIResource, LanguageFromLang) {
  // The first '/lang' wins, so "fr" beats the later "ja". Without a value, or in another case, the
  // switch is ignored and English stays.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"Ostrand"}, "en"},
      {{"Ostrand", "/lang", "ja"}, "ja"},
      {{"Ostrand", "/lang"}, "en"},
      {{"Ostrand", "/ProcessID", "1", "/lang", "fr", "/lang", "ja"}, "fr"},
      {{"Ostrand", "/Lang", "ja"}, "en"},
  };
  for (const auto& [args, lang] : cases)
    EXPECT_EQ(SIResource::languageFromArguments(args), lang) << args.back();
}

// This list is kept by hand: a key that is added to the tables but not here goes unchecked.
const char* const kKeys[] = {"About Ostrand",
                             "Calculating file size",
                             "Cancel",
                             "Finish",
                             "FontName",
                             "FontSize",
                             "Hide Others",
                             "Hide Ostrand",
                             "ISOLangCode",
                             "Msg_Media_Replacement_Common",
                             "Msg_Media_Replacement_FirstOnly",
                             "Msg_Media_Replacement_Waring_FromSecond",
                             "NO",
                             "Next >",
                             "OK",
                             "Preferences",
                             "Quit Ostrand",
                             "ReadMe.rtf",
                             "Retry",
                             "Services",
                             "Show All",
                             "YES",
                             "ZEP_str1",
                             "ZEP_str2",
                             "ZEP_str3",
                             "erm1",
                             "erm100",
                             "erm2",
                             "erm3",
                             "erm5",
                             "erm55",
                             "erm6",
                             "erm7",
                             "ermZEP",
                             "err_access_error",
                             "err_ditto_detail",
                             "err_ditto_title",
                             "langCode",
                             "str1",
                             "str2",
                             "str3",
                             "str4",
                             "str100",
                             "str101",
                             "str102",
                             "str103",
                             "str104",
                             "str110",
                             "str111",
                             "str112",
                             "str113"};

TEST(SIResource, EveryKeyHasATextInEveryTable) {
  auto bundle = platform::Bundle::open(std::string(OSTRAND_BINARY_DIR) + "/apps/Ostrand.app");
  ASSERT_TRUE(bundle);
  for (const char* lang : {"en", "ja"}) {
    SIResource res(lang, bundle);
    for (const char* key : kKeys) {
      std::string text = res.TRMString(key);
      EXPECT_FALSE(text.empty()) << lang << " " << key;
      // Keys whose text is the key itself would hide a missing entry.
      if (std::string(lang) == "ja" && std::string(key) != "OK") {
        // A missing key comes back as itself, so a text that isn't empty proves little on its own;
        // one that differs from its key was really found. "OK" is left out because it may read the
        // same in Japanese.
        EXPECT_NE(text, key) << key;
      }
    }
    // A translation that dropped the placeholder would leave no place for the number.
    EXPECT_NE(res.TRMString("erm100").find("%d"), std::string::npos) << lang;
    EXPECT_NE(res.TRMString("str113").find("%.0f"), std::string::npos) << lang;
  }
  // The table names its own language, which shows that the Japanese one was really loaded. An
  // unknown language does not fall back to English: the key itself comes back.
  EXPECT_EQ(SIResource("ja", bundle).TRMString("ISOLangCode"), "ja");
  EXPECT_EQ(SIResource("en", bundle).TRMString("no such key"), "no such key");
  EXPECT_EQ(SIResource("xx", bundle).TRMString("erm100"), "erm100");
}

}  // namespace
}  // namespace ostrand
