// The uninstall log list and the per-application uninstall log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Prj/records/UnInstallLogXML.h"
#include "tests/Prj/records/RecordsFixture.h"
#include "tests/support/FakeServices.h"

namespace recordstest {
namespace {

using ostrand::UnInstallLogXML;
namespace fs = std::filesystem;

// Drives the uninstall log list through its public calls and checks each result against the XML
// file on disk, and not just against the object in memory. The fixture creates the list's folder
// and hands out list objects that share one fake services object, so a second object shows what a
// reload sees. Adding and deleting write the file at once, while loading leaves it alone. A
// damaged file is copied aside at the first write after loading.
constexpr const char* kFolder = "/Library/Application Support/Korvid_Inc_IC/Trellis";
constexpr const char* kList =
    "/Library/Application Support/Korvid_Inc_IC/Trellis/com.korvid.ic_uninstall_loglist.xml";

// "name=path name=path" in document order, as the file on disk has it.
std::string entriesOnDisk(const std::string& realPath) {
  // A list that is absent or cannot be parsed gives "<no list>", while one with an empty root
  // gives an empty string, so the two cannot be confused.
  auto doc = platform::XmlDocument::parseFile(realPath);
  if (!doc) return "<no list>";
  std::string s;
  for (const auto& e : doc->root().children())
    s += (s.empty() ? "" : " ") + e.attribute("AppName").value_or("?") + "=" +
         e.attribute("FullPath").value_or("?");
  return s;
}

class UnInstallLogXMLTest : public RecordsFixture {
 protected:
  UnInstallLogXMLTest() { fs::create_directories(real(kFolder)); }
  // Each call builds a new object from the folder, so a second call loads what the first one
  // wrote.
  UnInstallLogXML list() { return UnInstallLogXML(kFolder, &services); }
  enginetest::FakeServices services;
};

TEST_F(UnInstallLogXMLTest, OperationsAsTheFileShowsThem) {
  struct Case {
    const char* what;
    std::function<bool(UnInstallLogXML&)> operations;
    const char* onDisk;
  };
  // Order matters in the expected text. In the second case A and B are added, then A again with
  // /a2: the old A goes and the new one is appended, giving "B=/b A=/a2".
  const Case cases[] = {
      {"adding two",
       [](UnInstallLogXML& l) { return l.additionalUpdate("A", "/a") && l.additionalUpdate("B", "/b"); },
       "A=/a B=/b"},
      {"a name already there moves to the end with its new path",
       [](UnInstallLogXML& l) {
         return l.additionalUpdate("A", "/a") && l.additionalUpdate("B", "/b") &&
                l.additionalUpdate("A", "/a2");
       },
       "B=/b A=/a2"},
      {"names differing in case are two entries",
       [](UnInstallLogXML& l) { return l.additionalUpdate("App", "/1") && l.additionalUpdate("app", "/2"); },
       "App=/1 app=/2"},
      {"deleting a name that is not there rewrites the list unchanged",
       [](UnInstallLogXML& l) { return l.additionalUpdate("A", "/a") && l.deleteUpdate("Z"); }, "A=/a"},
      {"removing the last entry deletes the file",
       [](UnInstallLogXML& l) { return l.additionalUpdate("A", "/a") && l.deleteUpdate("A"); }, "<no list>"},
  };
  for (const Case& c : cases) {
    // All cases share one machine folder, so the list of the case before has to go first.
    fs::remove(real(kList));
    UnInstallLogXML l = list();
    EXPECT_TRUE(c.operations(l)) << c.what;
    EXPECT_EQ(entriesOnDisk(real(kList)), c.onDisk) << c.what;
    // The reloaded object must agree with the one that made the changes. After the last case both
    // have no entries, although there is no file to load.
    UnInstallLogXML reloaded = list();
    EXPECT_EQ(reloaded.document().root().children().size(), l.document().root().children().size()) << c.what;
  }
}

TEST_F(UnInstallLogXMLTest, LookupsAndTheWrittenForm) {
  UnInstallLogXML l = list();
  EXPECT_EQ(l.getUninstallLogPath("A"), std::nullopt);
  ASSERT_TRUE(l.additionalUpdate("A", "/Applications/X/A.UnInstallLog.plist"));
  EXPECT_EQ(l.getUninstallLogPath("A"), "/Applications/X/A.UnInstallLog.plist");
  // Lookup is case-sensitive, in line with "App" and "app" being separate entries.
  EXPECT_EQ(l.getUninstallLogPath("a"), std::nullopt);
  EXPECT_EQ(l.getDestinationFolderPath(), kFolder);
  std::string text = read(kList);
  EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos) << text;
  EXPECT_NE(text.find("<UninstallLog AppName=\"A\" FullPath=\"/Applications/X/A.UnInstallLog.plist\"/>"),
            std::string::npos)
      << text;
  // One write sets group and mode once each; loading and the lookups add no such calls.
  EXPECT_EQ(services.callsStartingWith("chgrp").size(), 1u);
  EXPECT_EQ(services.callsStartingWith("chmod").size(), 1u);
}

TEST_F(UnInstallLogXMLTest, AnUnreadableListIsEmptyAndKeptAsideBeforeTheFirstWrite) {
  const std::string damaged = "\x01\x02 not a list at all";
  write(kList, damaged);
  UnInstallLogXML l = list();
  EXPECT_TRUE(l.document().root().children().empty());
  EXPECT_EQ(read(kList), damaged) << "loading changes nothing on disk";
  ASSERT_TRUE(l.additionalUpdate("A", "/a"));
  ASSERT_FALSE(l.keptUnreadablePath().empty());
  EXPECT_TRUE(l.keptUnreadablePath().starts_with(std::string(kList) + ".unreadable-"))
      << l.keptUnreadablePath();
  EXPECT_EQ(read(l.keptUnreadablePath()), damaged);
  EXPECT_EQ(entriesOnDisk(real(kList)), "A=/a");
  // The second write must not put another copy aside, as the file it replaces is by then a good
  // one.
  std::string kept = l.keptUnreadablePath();
  ASSERT_TRUE(l.additionalUpdate("B", "/b"));
  EXPECT_EQ(l.keptUnreadablePath(), kept) << "kept once";
}

TEST_F(UnInstallLogXMLTest, ARepairedListKeepsItsEntriesAndTheOriginalAside) {
  // The closing tag of the root is missing. The entry can still be recovered, yet the damaged
  // bytes are kept aside just as for a wholly unreadable file.
  const std::string damaged =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UninstallLogList><UninstallLog AppName=\"A\" "
      "FullPath=\"/a\"/>";
  write(kList, damaged);
  UnInstallLogXML l = list();
  EXPECT_EQ(l.getUninstallLogPath("A"), "/a");
  ASSERT_TRUE(l.additionalUpdate("B", "/b"));
  EXPECT_EQ(entriesOnDisk(real(kList)), "A=/a B=/b");
  EXPECT_EQ(read(l.keptUnreadablePath()), damaged);
}

}  // namespace
}  // namespace recordstest
