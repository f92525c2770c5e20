/*
 * Builds sample discs from JSON descriptions with discmaker::makeDisc and checks them mostly
 * through the installer's own readers, so that writer and reader have to agree on the format. The
 * descriptions and the readers use paths as the installed system would see them, while real()
 * gives the place on disk for code that knows nothing of the test root, such as libarchive or a
 * launched program. Each test makes its disc first and then inspects the result; malformed
 * descriptions have to come back as a failed status.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemRules.h"
#include "tests/support/RootFixture.h"
#include "tools/discmaker/DiscMaker.h"

namespace {

using json = nlohmann::json;

// Returns the names in archive order. An archive that can't be opened or read gives an empty list
// and no error, which the broken archive test relies on.
std::vector<std::string> zipEntries(const std::string& path) {
  std::vector<std::string> names;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) names.push_back(archive_entry_pathname(e));
  }
  archive_read_free(a);
  return names;
}

class DiscMakerTest : public enginetest::RootFixture {
 protected:
  discmaker::Options options{LAUNCHME_PROGRAM, {}, {}};
};

TEST_F(DiscMakerTest, BuildsListArchivesFilesAndPrograms) {
  json description = json::parse(R"({
    "disc": "/Volumes/Sample", "list": "/Users/Shared/Install/InstallList.plist", "discPlist": true,
    "folders": ["/Applications"],
    "items": [
      {"item": {"ItemName": "Viewer", "numberWithMainAppInstall": "1", "SearchPath": "/Applications/K/Viewer.app",
                "Copy Destination Folder": "/Applications/K", "Install Files Folder": "/Files/Viewer",
                "Path": "Items/Viewer.plist"},
       "installFiles": {"ReadMe.txt": "hello", "Docs/": ""},
       "archive": {"entries": {"Viewer.app/Contents/Info.plist": "<plist/>"}, "version": "2.0.1"}},
      {"item": {"ItemName": "Manual", "SearchPath": "/Library/Docs/Manual.pdf", "PDFPath": "/Volumes/Sample/Manual.pdf"},
       "pdf": "manual"},
      {"item": {"ItemName": "Setup", "LaunchMe": {"LaunchPath": "/Setup/Setup.app", "WaitUntilExit": "true"}},
       "launchMe": {"result": 2, "touch": "/Users/Shared/ran"}}
    ]})");
  platform::Status st = discmaker::makeDisc(description, options);
  ASSERT_TRUE(st.ok()) << st.error();

  auto items = ostrand::readInstallList("/Users/Shared/Install/InstallList.plist");
  ASSERT_TRUE(items.ok()) << items.error();
  // Fatal, because the third item is indexed next.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[2].get("LaunchMe")->stringFor("WaitUntilExit"), "true");
  // Neither path passed in names the disc, so its root has to be found through what makeDisc
  // wrote.
  EXPECT_EQ(ostrand::discRootFor(true, "/Users/Shared/Install/InstallList.plist", "/x/y/Ostrand.app"),
            "/Volumes/Sample");

  EXPECT_TRUE(exists("/Volumes/Sample/Files/Viewer/ReadMe.txt"));
  EXPECT_TRUE(exists("/Volumes/Sample/Files/Viewer/Docs"));
  EXPECT_TRUE(exists("/Applications"));
  // The description names a single file, yet its parent folders are entries too, each ahead of
  // what it holds. The archive lies beside the item's "Path", with .dat in place of .plist.
  EXPECT_EQ(
      zipEntries(real("/Volumes/Sample/Items/Viewer.dat")),
      (std::vector<std::string>{"Viewer.app/", "Viewer.app/Contents/", "Viewer.app/Contents/Info.plist"}));
  ostrand::ItemDescription d = ostrand::readItemDescription("/Volumes/Sample/Items/Viewer.plist");
  EXPECT_TRUE(d.singleEntry());
  EXPECT_EQ(d.compressedItems, std::vector<std::string>{"Viewer.app"});
  // The only file holds "<plist/>", which is 8 bytes; the folders add nothing.
  EXPECT_EQ(d.expandedSize, 8u);
  EXPECT_EQ(d.mainItemVersion, "2.0.1");
  EXPECT_TRUE(exists("/Volumes/Sample/Manual.pdf"));
  EXPECT_TRUE(exists("/Volumes/Sample/Setup/Setup.app/Contents/MacOS/Setup"));
  EXPECT_TRUE(exists("/Volumes/Sample/Setup/Setup.app/Contents/Info.plist"));
}

TEST_F(DiscMakerTest, LaunchedProgramWritesItsMarker) {
  json description = json::parse(R"({
    "disc": "/Volumes/D", "list": "/Users/Shared/L/InstallList.plist",
    "items": [{"item": {"ItemName": "Tool", "LaunchMe": {"LaunchPath": "/Tools", "RootCommand": "install-tool"}},
               "launchMe": {"touch": "/Users/Shared/ran"}}]})");
  ASSERT_TRUE(discmaker::makeDisc(description, options).ok());
  // With a "RootCommand" the program is a plain file of that name inside "LaunchPath", not an
  // application bundle as in the Setup item above.
  std::string program = real("/Volumes/D/Tools/install-tool");
  // The description asks for no "result", so the program has to exit with 0. The marker is then
  // looked for inside the test root, not at the literal path.
  ASSERT_EQ(std::system(program.c_str()), 0);
  EXPECT_TRUE(exists("/Users/Shared/ran"));
}

TEST_F(DiscMakerTest, BadDescriptionsAreReported) {
  // In turn: not an object, no "list", a "pdf" without "PDFPath", a "launchMe" without "LaunchMe"
  // in its item, and a folder that isn't a string. An exception would fail the test, so each has
  // to come back as a status.
  const char* cases[] = {
      R"([])",
      R"({"disc": "/Volumes/D"})",
      R"({"disc": "/Volumes/D", "list": "/l.plist", "items": [{"item": {"ItemName": "x"}, "pdf": "no PDFPath"}]})",
      R"({"disc": "/Volumes/D", "list": "/l.plist", "items": [{"item": {"ItemName": "x"}, "launchMe": {}}]})",
      R"({"disc": "/Volumes/D", "list": "/l.plist", "folders": [3]})",
  };
  for (const char* text : cases) EXPECT_FALSE(discmaker::makeDisc(json::parse(text), options).ok()) << text;
}

TEST_F(DiscMakerTest, BrokenArchiveAndRawListText) {
  json description = json::parse(R"({
    "disc": "/Volumes/D", "list": "/Users/Shared/L/InstallList.plist", "listText": "not a plist",
    "archives": [{"description": "Sub/Plug.plist", "entries": {"A.plugin/x": "1", "B.plugin/y": "2"}, "broken": true}]})");
  // Making the disc succeeds although its contents are bad on purpose: the damage is asked for,
  // and only the readers are to notice it.
  ASSERT_TRUE(discmaker::makeDisc(description, options).ok());
  EXPECT_TRUE(zipEntries(real("/Volumes/D/Sub/Plug.dat")).empty());
  // A.plugin and B.plugin are two top-level names, so the archive doesn't count as a single entry.
  EXPECT_FALSE(ostrand::readItemDescription("/Volumes/D/Sub/Plug.plist").singleEntry());
  EXPECT_FALSE(ostrand::readInstallList("/Users/Shared/L/InstallList.plist").ok());
}

}  // namespace
