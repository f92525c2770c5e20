/*
 * Runs the launcher on bundle copies built for each test and checks what it showed and which
 * programs it started. run() takes a copy, a JSON list of answers for the alert and the panel, and
 * extra environment settings; it gives back the exit status and a transcript. The handlers leave
 * their own record, read with calls(), and it grows from run to run, so loops that expect entries
 * delete it first. When an alert appears the transcript goes attention, activate, dialog, then
 * perhaps panel, then exit, which is why the tests read the alert at index 2 and the panel at
 * index 3.
 */
#include <gtest/gtest.h>

#include "tests/launcher/LauncherFixture.h"

namespace leafwick {
namespace {

using testing::LauncherFixture;
using Strings = std::vector<std::string>;

class LauncherTest : public LauncherFixture {
 protected:
  // Holds for copies from makeCopyWithDocument(), whose document lies directly in Resources; a
  // document for one language lies in an .lproj folder instead.
  std::string doc() const { return dir_ + "/Read Me.app/Contents/Resources/ReadMe.pdf"; }
};

TEST_F(LauncherTest, OpensWithTheAssociatedApplicationAndEndsAtOnce) {
  auto copy = makeCopyWithDocument();
  // No answers are needed, because a successful opening asks nothing.
  auto r = run(copy, "[]");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.kinds, (Strings{"exit"}));  // no attention, no alert
  EXPECT_EQ(calls(), (Strings{"default " + doc()}));
}

// Every way through the alert shown when the document cannot be opened.
TEST_F(LauncherTest, FailedOpeningOffersToChooseAnApplication) {
  // The first answer goes to the alert and the second to the panel. A button may be named by its
  // key or by its title, and an empty list leaves the default button to answer.
  struct Case {
    const char* what;
    std::string answers;
    Strings kinds;
    Strings calls;  // after the default handler's one
  };
  const std::string failed_first = "default " + dir_ + "/Read Me.app/Contents/Resources/ReadMe.pdf";
  const Case cases[] = {
      {"default button ends without the panel", "[]", {"attention", "activate", "dialog", "exit"}, {}},
      {"DIALOG_OK by key", R"(["DIALOG_OK"])", {"attention", "activate", "dialog", "exit"}, {}},
      {"chosen bundle opens it",
       R"(["DIALOG_Alt", "/Applications/Viewer.app"])",
       {"attention", "activate", "dialog", "panel", "exit"},
       {"viewer " + doc()}},
      {"chosen by title, desktop entry",
       R"(["Choose Application", "/Applications/reader.desktop"])",
       {"attention", "activate", "dialog", "panel", "exit"},
       {"reader " + doc()}},
      {"panel cancelled",
       R"(["DIALOG_Alt", "Cancel"])",
       {"attention", "activate", "dialog", "panel", "exit"},
       {}},
      {"chosen application fails",
       R"(["DIALOG_Alt", "/Applications/Sulky.app"])",
       {"attention", "activate", "dialog", "panel", "exit"},
       {"sulky " + doc()}},
      {"chosen application has no program",
       R"(["DIALOG_Alt", "/Applications/Empty.app"])",
       {"attention", "activate", "dialog", "panel", "exit"},
       {}},
  };
  auto copy = makeCopyWithDocument();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one copy and one record; without this the calls of the case before would be
    // counted too.
    std::filesystem::remove(dir_ + "/calls");
    // The default handler fails in every case, so each one goes through the alert.
    auto r = run(copy, c.answers, {"DEFAULT_STATUS=3"});
    // The launcher ends with 0 even when the chosen application fails or has no program to run.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.kinds, c.kinds);
    // For Sulky.app this becomes the default call and then the sulky call, two in all; for
    // Empty.app the default call stands alone.
    Strings expected = {failed_first};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(calls(expected.size()), expected);

    const auto& dialog = r.transcript[2];
    EXPECT_EQ(dialog["text"], "Read Me");
    EXPECT_EQ(dialog["detail"], "The document could not be opened.");
    EXPECT_EQ(dialog["buttons"], nlohmann::json::parse(R"(["Done", "Choose Application"])"));
    // Five kinds mean that the panel was shown, between the alert and the exit.
    if (c.kinds.size() == 5) {
      EXPECT_EQ(r.transcript[3]["directory"], "/Applications");
      EXPECT_EQ(r.transcript[3]["types"], nlohmann::json::parse(R"(["app"])"));
    }
  }
  // Choosing an application is for this one opening: no association was
  // written anywhere the desktop keeps them.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/config"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/.local/share/applications/mimeapps.list"));
}

TEST_F(LauncherTest, MissingDocumentSaysSoWithOneButton) {
  // Two ways to have no document: the texts name a file that is not there, or the file is there
  // and no text names it.
  struct Case {
    const char* what;
    bool with_document;
    bool fill_keys;
  };
  const Case cases[] = {
      {"document left out of the copy", false, true},
      {"no \"name\" and \"extension\" texts", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    readme_launcher::LauncherCopySpec spec;
    spec.strings["en"] = testing::englishTexts();
    if (c.with_document) spec.documents[""] = document_;
    // Set by hand, so that the first case still names ReadMe.pdf although its spec has no
    // document.
    spec.strings["en"]["name"] = "ReadMe";
    spec.strings["en"]["extension"] = "pdf";
    // Clearing the flag would not take back the two texts set just above, so they are erased as
    // well.
    if (!c.fill_keys) {
      spec.strings["en"].erase("name");
      spec.strings["en"].erase("extension");
      spec.fillDocumentKeys = false;
    }
    auto r = run(makeCopy(spec), R"(["DIALOG_Alt"])");  // names no button of this alert
    EXPECT_EQ(r.status, 0);
    // The unmatched answer does not lead to the panel: the exit follows the alert directly.
    EXPECT_EQ(r.kinds, (Strings{"attention", "activate", "dialog", "exit"}));
    EXPECT_EQ(r.transcript[0]["request"], "critical");
    EXPECT_EQ(r.transcript[2]["detail"], "The document is missing.");
    EXPECT_EQ(r.transcript[2]["buttons"], nlohmann::json::parse(R"(["Done"])"));
    // Not even the default handler is started for a missing document, so the record needs no
    // clearing between the cases.
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(LauncherTest, TextsWithoutATableAreTheirKeys) {
  // Neither texts nor documents are given, so each text looked up comes back as its own key.
  readme_launcher::LauncherCopySpec spec;
  spec.fillDocumentKeys = false;
  auto r = run(makeCopy(spec), "[]");
  // An ASSERT, because the lines below index into the transcript.
  ASSERT_EQ(r.kinds, (Strings{"attention", "activate", "dialog", "exit"}));
  EXPECT_EQ(r.transcript[2]["text"], "filename");
  EXPECT_EQ(r.transcript[2]["detail"], "DIALOG_EX2");
  // With no answer given, the default button is taken and recorded by its key.
  EXPECT_EQ(r.transcript[2]["answer"], "DIALOG_OK");
}

TEST_F(LauncherTest, EachLanguageOpensItsOwnDocument) {
  std::filesystem::create_directories(dir_ + "/ja");
  std::ofstream(dir_ + "/ja/ReadMe.pdf") << "%PDF-1.4 ja\n";
  readme_launcher::LauncherCopySpec spec;
  spec.documents["en"] = document_;
  spec.documents["ja"] = dir_ + "/ja/ReadMe.pdf";
  spec.strings["en"] = testing::englishTexts();
  spec.strings["ja"] = testing::englishTexts();
  auto copy = makeCopy(spec);
  for (const char* lang : {"ja_JP.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
    std::filesystem::remove(dir_ + "/calls");
    // There is no German document, so de_DE is expected to fall back to the English one.
    std::string folder = std::string(lang).starts_with("ja") ? "ja" : "en";
    // LC_ALL outranks LANG and the other LC_ settings, so the locale the tests are started in does
    // not matter.
    auto r = run(copy, "[]", {std::string("LC_ALL=") + lang});
    EXPECT_EQ(r.kinds, (Strings{"exit"})) << lang;
    EXPECT_EQ(calls(), (Strings{"default " + copy + "/Contents/Resources/" + folder + ".lproj/ReadMe.pdf"}))
        << lang;
  }
}

}  // namespace
}  // namespace leafwick

namespace leafwick {
namespace {

// Without OSTRAND_OPEN_COMMAND the desktop's own association decides: here
// a user's mimeapps.list that names the recording desktop entry (the
// system's shared MIME database tells the document's type).
TEST_F(LauncherTest, DesktopAssociationOpensTheDocumentWithoutAHandlerCommand) {
  std::filesystem::create_directories(dir_ + "/home/.local/share/applications");
  // The desktop replaces %f with the document's path, which is how the path reaches the record.
  std::ofstream(dir_ + "/home/.local/share/applications/reader.desktop")
      << "[Desktop Entry]\nType=Application\nName=Reader\nMimeType=application/pdf;\nExec=" << dir_
      << "/reader %f\n";
  std::ofstream(dir_ + "/config/mimeapps.list") << "[Default Applications]\napplication/pdf=reader.desktop\n";
  // The empty value counts as no command. XDG_DATA_DIRS has to name the real /usr/share, where the
  // shared MIME database is.
  auto r = run(makeCopyWithDocument(), "[]", {"OSTRAND_OPEN_COMMAND=", "XDG_DATA_DIRS=/usr/share"});
  EXPECT_EQ(r.kinds, (Strings{"exit"}));
  EXPECT_EQ(calls(1), (Strings{"reader " + doc()}));
}

}  // namespace
}  // namespace leafwick

namespace leafwick {
namespace {

// A desktop without "/Applications" keeps its applications as desktop
// entries: the panel starts in the first such folder that holds one, and a
// desktop entry chosen there opens the document.
TEST_F(LauncherTest, PanelStartsAmongTheDesktopEntriesWithoutAnApplicationsFolder) {
  std::filesystem::remove_all(root_ + "/Applications");
  // Comes first in XDG_DATA_DIRS below, so the panel has to pass over it.
  std::filesystem::create_directories(root_ + "/usr/local/share/applications");  // empty
  std::filesystem::create_directories(root_ + "/usr/share/applications");
  // The entry lies below root_, but its Exec line names the recording program by its real path.
  std::ofstream(root_ + "/usr/share/applications/reader.desktop")
      << "[Desktop Entry]\nType=Application\nName=Reader\nExec=" << dir_ << "/reader %f\n";
  auto copy = makeCopyWithDocument();
  // The answer is given without root_, and the transcript reports folder and choice the same way.
  // The folders in XDG_DATA_DIRS end in a slash, yet "/usr/share/" has to give
  // "/usr/share/applications" with a single one.
  auto r = run(copy, R"(["DIALOG_Alt", "/usr/share/applications/reader.desktop"])",
               {"DEFAULT_STATUS=3", "XDG_DATA_DIRS=/usr/local/share/:/usr/share/"});
  ASSERT_EQ(r.kinds, (Strings{"attention", "activate", "dialog", "panel", "exit"}));
  EXPECT_EQ(r.transcript[3]["directory"], "/usr/share/applications");
  EXPECT_EQ(r.transcript[3]["answer"], "/usr/share/applications/reader.desktop");
  EXPECT_EQ(calls(2), (Strings{"default " + doc(), "reader " + doc()}));
}

}  // namespace
}  // namespace leafwick
