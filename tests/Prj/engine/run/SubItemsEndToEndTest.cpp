// Whole runs with sub-items, read-me launchers, custom processes and the
// pre-install item: the real installer started by the parent installer on
// discs made by the disc maker; what the runs leave is read back from disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Prj/records/AULogXML.h"
#include "platform/foundation/Plist.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/StubTools.h"

namespace ostrand::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Rows = std::vector<std::pair<std::string, std::string>>;

// These are paths as the installer sees them. A test turns one into a real file through
// machine.real(), and builds longer ones by appending a part that starts with a slash, so none of
// them may end in one.
constexpr const char* kUtilities = "/Applications/Korvid Utilities";
constexpr const char* kViewerApp = "/Applications/Korvid Utilities/Viewer.app";
constexpr const char* kSupport = "/Library/Application Support/Korvid/Viewer";
constexpr const char* kInstallerLog = "/Library/Preferences/com.korvid.ic_installer.plist";
constexpr const char* kAULogFile = "/Library/Preferences/com.korvid.ic_autoupdatelog.dat";
// Put into AULOG_PASSPHRASE while a helper opens the auto-update log in the test's own process.
constexpr const char* kPassphrase = "Perun_Dox_WQ_Fiva_Lembra";
// The folder on the mounted disc that belongs to the sub-item made by subItem("Filter", ...).
// Custom bundles and read-me launchers are described by full path with the volume in front, while
// an archive's "description" starts at "/SubItems".
constexpr const char* kFilterExtras = "/Volumes/Sample/SubItems/Filter";

// The extra keys go into the "item" dictionary alone. "installFiles" and "archive" stand beside
// it, so a test that wants another application must also replace "archive" on the result, or the
// item would still deliver Viewer.app.
json viewer(json extra = json::object()) {
  json item = {{"ItemName", "Viewer"},
               {"Signature", "KvVi"},
               {"numberWithMainAppInstall", "1"},
               {"SearchPath", kViewerApp},
               {"Copy Destination Folder", kUtilities},
               {"Install Files Folder", "/Files/Viewer"},
               {"Path", "Items/Viewer.plist"}};
  // update() replaces a key's value whole and does not merge nested dictionaries: {"ItemName",
  // "Notes"} takes the place of "Viewer", and the keys not named keep their defaults.
  item.update(extra);
  // In nlohmann's brace lists, a list whose elements are all pairs starting with a string becomes
  // an object. The doubled braces therefore give a dictionary of file path to content, not an
  // array.
  return {{"item", item},
          {"installFiles", {{"Viewer ReadMe.txt", "read me"}}},
          {"archive", {{"entries", {{"Viewer.app/Contents/Info.plist", "<plist/>"}}}}}};
}

// A sub-item's dictionary of "SubItems" and its archive in "archives".
json subItem(const std::string& name, const std::string& searchPath, bool withPlist = false) {
  // For "Filter" this gives "/SubItems/Filter/Data/Filter.plist", the same string a test must use
  // as the archive's "description". The "PlugIn" ending keeps the sub-item's name apart from the
  // "ItemName" in its own plist, so a look-up of "ExportPlugIn" shows which of the two names the
  // log took.
  json sub = {{"SubItem", "/SubItems/" + name + "/Data/" + name + ".plist"},
              {"SubItemSearchPath", searchPath},
              {"SubItemName", name + "PlugIn"}};
  // Without this key the sub-item has no dictionary with "SupportAutoUpdate", and the first test
  // expects no auto-update entry for it.
  if (withPlist) sub["SubItemPlist"] = "/SubItems/" + name + "/Info.plist";
  return sub;
}

// Extra keys are merged at the top level, so passing "SupportApp" would replace the one set here
// together with its "SupportAutoUpdate".
json autoUpdatePlist(const std::string& itemName, json extra = json::object()) {
  json plist = {{"ItemName", itemName}, {"SupportApp", {{"SupportAutoUpdate", true}}}};
  plist.update(extra);
  return plist;
}

// Googletest builds a new fixture, and with it a new Machine, for each test. Runs inside one test
// share that machine's disk, so tests that loop over cases have to clear what the case before
// installed.
class SubItemsEndToEnd : public ::testing::Test {
 protected:
  RunOutcome run(json description) {
    // Keeps the transcript of an earlier run in the same test from lying there when the next one
    // starts. On the first run there is nothing to delete, which fs::remove reports as false and
    // not as an error.
    fs::remove(machine.dir() / "transcript.jsonl");
    return runWithHub(machine, std::move(description), {}, {});
  }
  bool exists(const std::string& logical) { return fs::exists(machine.real(logical)); }
  std::string text(const std::string& logical) {
    // A file that cannot be opened reads as "", so a comparison with expected text fails as a
    // normal expectation instead of throwing.
    std::ifstream in(machine.real(logical));
    // The parentheses around the first iterator keep the compiler from reading this as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The launcher's "ReadMeVersion", "" without "ReadMeInfo.plist".
  std::string readMeVersion(const std::string& app) {
    auto info = platform::readPlistFile(machine.real(app + "/Contents/Resources/ReadMeInfo.plist").string());
    return info ? info->stringFor("ReadMeVersion") : std::string();
  }
  // The auto-update log's entry names present among these.
  std::vector<std::string> auEntries(const std::vector<std::string>& names) {
    // The log is opened here in the test process, not in the installer, so root and passphrase
    // must be set before it is loaded. Being declared first, both outlive the log object, since
    // locals are destroyed in reverse order.
    testsupport::ScopedEnv root("OSTRAND_ROOT", (machine.dir() / "root").string());
    testsupport::ScopedEnv pass("AULOG_PASSPHRASE", kPassphrase);
    AULogXML log;
    std::vector<std::string> found;
    // A marker instead of an empty list: a log that fails to load must not pass for one that has
    // none of the names.
    if (log.loadFromFile() != 1) return {"<unreadable>"};
    for (const std::string& n : names) {
      // The result follows the order of the names asked for, not the order in the log, so an
      // expected list has to be written in the order of the question.
      if (log.getAppLocalNode(n)) found.push_back(n);
    }
    return found;
  }
  // Both markers differ from any path, so a failed comparison tells an unreadable log from an
  // entry that is not there.
  std::string auFullPath(const std::string& name) {
    testsupport::ScopedEnv root("OSTRAND_ROOT", (machine.dir() / "root").string());
    testsupport::ScopedEnv pass("AULOG_PASSPHRASE", kPassphrase);
    AULogXML log;
    if (log.loadFromFile() != 1) return "<unreadable>";
    platform::XmlElement entry = log.getAppLocalNode(name);
    return entry ? entry.childText("FullPath") : "<none>";
  }
  Machine machine;
};

// One item with five sub-items: whole-archive into the application,
// individual files elsewhere, one ruled out for the user's area, one not
// selected ("0") and one of another value; the first brings a custom
// process and read-me launchers, the second a read-me folder of a PDF only.
TEST_F(SubItemsEndToEnd, SelectedSubItemsInBothModesWithTheirRecordsAndLaunchers) {
  // The three arrays run in parallel by index. Index 1, "Support", is selected with "1" and has
  // two files listed, so just those two are taken from its archive; index 0 has an empty list and
  // is unpacked whole. A search path without a leading slash lies inside the application, while
  // kSupport is used as it stands.
  json item = viewer({{"SubItems",
                       {subItem("Filter", "Contents/PlugIns/Filter.plugin"), subItem("Support", kSupport),
                        subItem("Sharing", "Contents/PlugIns/Sharing.plugin", true),
                        subItem("Export", "Contents/PlugIns/Export.plugin", true),
                        subItem("Print", "Contents/PlugIns/Print.plugin", true)}},
                      {"arrayWithSubItemInstall", {"1", "1", "1", "0", "2"}},
                      {"arrayWithSubItemData",
                       {json::array(),
                        {"Presets/Default.preset", "Notes.txt"},
                        json::array(),
                        json::array(),
                        json::array()}}});
  json description = disc({item});
  // Sharing, Export and Print have full archives too, so their absence after the run comes from
  // the selection and not from a lack of files. "Extra/Unused.txt" is in Support's archive but not
  // in its file list.
  description["archives"] = {
      {{"description", "/SubItems/Filter/Data/Filter.plist"},
       {"entries", {{"Filter.plugin/Contents/Info.plist", "<plist/>"}}}},
      {{"description", "/SubItems/Support/Data/Support.plist"},
       {"entries",
        {{"Presets/Default.preset", "preset"}, {"Notes.txt", "notes"}, {"Extra/Unused.txt", "x"}}}},
      {{"description", "/SubItems/Sharing/Data/Sharing.plist"},
       {"entries", {{"Sharing.plugin/Contents/Info.plist", "<plist/>"}}}},
      {{"description", "/SubItems/Export/Data/Export.plist"},
       {"entries", {{"Export.plugin/Contents/Info.plist", "<plist/>"}}}},
      {{"description", "/SubItems/Print/Data/Print.plist"},
       {"entries", {{"Print.plugin/Contents/Info.plist", "<plist/>"}}}}};
  // The 0 for "Europe" rules Sharing out although its install value is "1". Export and Print carry
  // no regions, so what happens to them depends on their values "0" and "2".
  description["plists"] = {{"/Volumes/Sample/SubItems/Sharing/Info.plist",
                            autoUpdatePlist("Sharing", {{"SupportRegions", {{"Europe", 0}}}})},
                           {"/Volumes/Sample/SubItems/Export/Info.plist", autoUpdatePlist("Export")},
                           {"/Volumes/Sample/SubItems/Print/Info.plist", autoUpdatePlist("Print")}};
  // "IsWriteToAULog" has to be on for the auto-update log to be saved; the entries read back at
  // the end depend on it.
  description["files"] = {{"/Users/Shared/Install/ACCInstall.plist",
                           "<plist version=\"1.0\"><dict><key>IsWriteToAULog</key><true/></dict></plist>"},
                          {"/Volumes/Sample/SubItems/Support/SubItemReadMe/Manual.pdf", "%PDF-1.4"}};
  // An answer of 5 counts as success, as any answer but 0 is not a failure by itself here. The
  // "touch" file receives the arguments the process was given, which are compared below.
  description["customBundles"] = {{{"path", std::string(kFilterExtras) + "/Custom.bundle"},
                                   {"result", 5},
                                   {"touch", "/Users/Shared/custom.called"}}};
  // The names describe the delivered launcher against the one already in the utilities folder.
  // Versions compare part by part as numbers: for "1.2.0" over "1.10" the second parts are 2 and
  // 10, so the delivered one is older. Compared as text, "1.2.0" would rank higher and wrongly
  // replace the installed one.
  const std::string newer = "/Filter ReadMe.app", older = "/Viewer Guide.app";
  description["readMeLaunchers"] = {
      {{"path", std::string(kFilterExtras) + "/SubItemReadMe" + newer}, {"version", "2"}},
      {{"path", std::string(kUtilities) + newer}},
      {{"path", std::string(kFilterExtras) + "/SubItemReadMe" + older}, {"version", "1.2.0"}},
      {{"path", std::string(kUtilities) + older}, {"version", "1.10"}}};

  RunOutcome outcome = run(description);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}}));
  // The streamed message is evaluated only when the expectation fails, that is when there is a
  // dialog, so front() is never called on an empty list.
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_TRUE(outcome.outputErrors.empty());

  // Whole archive inside the application; individual files elsewhere.
  EXPECT_TRUE(exists(std::string(kViewerApp) + "/Contents/PlugIns/Filter.plugin/Contents/Info.plist"));
  EXPECT_EQ(text(std::string(kSupport) + "/Presets/Default.preset"), "preset");
  EXPECT_EQ(text(std::string(kSupport) + "/Notes.txt"), "notes");
  EXPECT_FALSE(exists(std::string(kSupport) + "/Extra"));
  // The individual files are opened up to the group where they landed.
  for (const char* file : {"/Presets", "/Presets/Default.preset", "/Notes.txt"}) {
    auto perms = fs::status(machine.real(std::string(kSupport) + file)).permissions();
    // The mask drops bits such as set-uid, leaving the nine permission bits: 0775 gives owner and
    // group full access and others read and execute. The plain files get the same mode as the
    // folder.
    EXPECT_EQ(perms & fs::perms::all, fs::perms(0775)) << file;
  }
  // Scratch folders are numbered by the sub-item's index: the individual files of Support, index
  // 1, pass through SubItemData1, and the bundle of Filter, index 0, through CustomProcess0.
  // Neither may outlast the run.
  EXPECT_FALSE(exists("/Users/Shared/Install/SubItemData1"));
  EXPECT_FALSE(exists("/Users/Shared/Install/CustomProcess0"));
  // Not installed: ruled out for the area, not selected, another value.
  for (const char* name : {"Sharing", "Export", "Print"})
    EXPECT_FALSE(exists(std::string(kViewerApp) + "/Contents/PlugIns/" + name + ".plugin")) << name;

  // The custom process got the installed location and the delivered bundle.
  EXPECT_EQ(
      text("/Users/Shared/custom.called"),
      std::string(kViewerApp) + "/Contents/PlugIns/Filter.plugin\n" + kFilterExtras + "/Custom.bundle\n");

  // Version 2 over a launcher without version: copied; 1.2.0 over 1.10: kept.
  EXPECT_EQ(readMeVersion(std::string(kUtilities) + newer), "2");
  EXPECT_EQ(readMeVersion(std::string(kUtilities) + older), "1.10");
  // A read-me folder that holds just a PDF brings no launcher, and the PDF itself is not copied
  // beside the application.
  EXPECT_FALSE(exists(std::string(kUtilities) + "/Manual.pdf"));

  // Records for "1" (even when ruled out) and "0", none for another value.
  EXPECT_EQ(auEntries({"SharingPlugIn", "ExportPlugIn", "PrintPlugIn", "FilterPlugIn"}),
            (std::vector<std::string>{"SharingPlugIn", "ExportPlugIn"}));
  // The record holds the containing folder: the search path "Contents/PlugIns/Export.plugin" is
  // joined to the application's path and loses its last part.
  EXPECT_EQ(auFullPath("ExportPlugIn"), std::string(kViewerApp) + "/Contents/PlugIns");
}

// An answer of 0 and a bundle that will not load end the same way. The sub-item's files are
// already in place by then and stay there, while the items that follow are not started.
TEST_F(SubItemsEndToEnd, CustomProcessAnsweringZeroOrUnloadableFailsWithTwentyAfterTheFiles) {
  struct Case {
    const char* name;
    json bundle;
  } cases[] = {
      {"answers 0", {{"result", 0}}},
      {"cannot be loaded", {{"loadable", false}}},
  };
  for (Case& c : cases) {
    // Both cases run on one machine. Without this, the plug-in left by the first case would
    // satisfy the check for installed files in the second.
    fs::remove_all(machine.real(kViewerApp));
    json item = viewer({{"SubItems", {subItem("Filter", "Contents/PlugIns/Filter.plugin")}},
                        {"arrayWithSubItemInstall", {"1"}}});
    // A second application with its own paths and archive, there to show that the run stops: its
    // row must read "Not installed", not "Failed".
    json after = viewer({{"ItemName", "Notes"},
                         {"SearchPath", "/Applications/Korvid Utilities/Notes.app"},
                         {"Install Files Folder", "/Files/Notes"},
                         {"Path", "Items/Notes.plist"}});
    after["archive"] = {{"entries", {{"Notes.app/Contents/Info.plist", "<plist/>"}}}};
    json description = disc({item, after});
    description["archives"] = {{{"description", "/SubItems/Filter/Data/Filter.plist"},
                                {"entries", {{"Filter.plugin/Contents/Info.plist", "<plist/>"}}}}};
    // The path is the same for both cases, so the table holds just what differs. This write is why
    // the loop takes the case by non-const reference.
    c.bundle["path"] = std::string(kFilterExtras) + "/Custom.bundle";
    description["customBundles"] = {c.bundle};
    RunOutcome outcome = run(description);
    // Must be an ASSERT, since the next line indexes dialogs[0]. A failure here leaves the whole
    // test, so the remaining case is not run.
    ASSERT_EQ(outcome.dialogs.size(), 1u) << c.name;
    EXPECT_EQ(outcome.dialogs[0]["text"], "The installation could not be completed. (Error 20)") << c.name;
    EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Failed"}, {"Notes", "Not installed"}})) << c.name;
    EXPECT_TRUE(exists(std::string(kViewerApp) + "/Contents/PlugIns/Filter.plugin/Contents/Info.plist"))
        << c.name;
    EXPECT_FALSE(exists("/Users/Shared/Install/CustomProcess0")) << c.name;
  }
}

// Two items whose sub-items at the same index each bring a custom process:
// the second is loaded from its own copy, not served by the first one's code
// that the process still has loaded. Its bundle cannot be loaded, so the
// second item fails where the first one's code would have answered 5.
TEST_F(SubItemsEndToEnd, TwoCustomProcessesAtOneSubItemIndexEachRunTheirOwnCode) {
  // Each item has its sub-item at index 0, so both custom processes use the scratch folder
  // CustomProcess0, one after the other.
  json first = viewer({{"SubItems", {subItem("Filter", "Contents/PlugIns/Filter.plugin")}},
                       {"arrayWithSubItemInstall", {"1"}}});
  json second = viewer({{"ItemName", "Notes"},
                        {"SearchPath", "/Applications/Korvid Utilities/Notes.app"},
                        {"Install Files Folder", "/Files/Notes"},
                        {"Path", "Items/Notes.plist"},
                        {"SubItems", {subItem("Marker", "Contents/PlugIns/Marker.plugin")}},
                        {"arrayWithSubItemInstall", {"1"}}});
  second["archive"] = {{"entries", {{"Notes.app/Contents/Info.plist", "<plist/>"}}}};
  json description = disc({first, second});
  description["archives"] = {{{"description", "/SubItems/Filter/Data/Filter.plist"},
                              {"entries", {{"Filter.plugin/Contents/Info.plist", "<plist/>"}}}},
                             {{"description", "/SubItems/Marker/Data/Marker.plist"},
                              {"entries", {{"Marker.plugin/Contents/Info.plist", "<plist/>"}}}}};
  // The first bundle leaves "/Users/Shared/first" as proof that it ran. If its code were used
  // again for the second item, that item would get 5 and end as "Installed" instead of failing
  // with 20.
  description["customBundles"] = {
      {{"path", std::string(kFilterExtras) + "/Custom.bundle"},
       {"result", 5},
       {"touch", "/Users/Shared/first"}},
      {{"path", "/Volumes/Sample/SubItems/Marker/Custom.bundle"}, {"loadable", false}}};
  RunOutcome outcome = run(description);
  EXPECT_TRUE(exists("/Users/Shared/first"));
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["text"], "The installation could not be completed. (Error 20)");
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}, {"Notes", "Failed"}}));
  EXPECT_FALSE(exists("/Users/Shared/Install/CustomProcess0"));

  // Both loadable, of one executable: the second runs code loaded afresh
  // from its own copy, not the first one's code still in memory.
  Machine again;
  // Items and archives stay as they were and just the bundles change. Both now answer 1, so the
  // rows cannot tell whose code ran; the separate count files can.
  description["customBundles"] = {{{"path", std::string(kFilterExtras) + "/Custom.bundle"},
                                   {"result", 1},
                                   {"instances", "/Users/Shared/first.count"}},
                                  {{"path", "/Volumes/Sample/SubItems/Marker/Custom.bundle"},
                                   {"result", 1},
                                   {"instances", "/Users/Shared/second.count"}}};
  // run() is tied to the fixture's machine, which already holds the first run's applications, so
  // the helper is called directly with the new one.
  RunOutcome both = runWithHub(again, description, {}, {});
  EXPECT_EQ(both.rows, (Rows{{"Viewer", "Installed"}, {"Notes", "Installed"}}));
  EXPECT_EQ(readText(again.real("/Users/Shared/first.count")), "1\n");
  EXPECT_EQ(readText(again.real("/Users/Shared/second.count")), "1\n");
}

// The scratch folders of a run killed during its sub-items hold nothing of
// the user's: the next run replaces them instead of failing on them.
TEST_F(SubItemsEndToEnd, LeftoverScratchFoldersOfAKilledRunAreReplaced) {
  // The data decides which scratch folder is used. [[]] lists no files for sub-item 0, so its
  // archive is unpacked whole and CustomProcess0 is the folder of interest;
  // [["Filter.plugin/Contents/Info.plist"]] asks for one file, which goes through SubItemData0.
  // The explicit json::array() calls keep both levels of nesting.
  struct Case {
    const char* folder;
    const char* searchPath;
    json data;  // "arrayWithSubItemData": individual files when not empty
  } cases[] = {
      {"CustomProcess0", "Contents/PlugIns/Filter.plugin", json::array({json::array()})},
      {"SubItemData0", kSupport, json::array({json::array({"Filter.plugin/Contents/Info.plist"})})},
  };
  for (const Case& c : cases) {
    fs::remove_all(machine.real(kViewerApp));
    const std::string leftover = std::string("/Users/Shared/Install/") + c.folder;
    // The leftover holds a bundle under the same name as the delivered one, so a copy that does
    // not clear the folder first would meet existing files.
    fs::create_directories(machine.real(leftover + "/Custom.bundle/Contents"));
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the installer starts.
    std::ofstream(machine.real(leftover + "/Custom.bundle/Contents/Info.plist")) << "stale";
    json item = viewer({{"SubItems", {subItem("Filter", c.searchPath)}},
                        {"arrayWithSubItemInstall", {"1"}},
                        {"arrayWithSubItemData", c.data}});
    json description = disc({item});
    description["archives"] = {{{"description", "/SubItems/Filter/Data/Filter.plist"},
                                {"entries", {{"Filter.plugin/Contents/Info.plist", "<plist/>"}}}}};
    description["customBundles"] = {{{"path", std::string(kFilterExtras) + "/Custom.bundle"}, {"result", 5}}};
    RunOutcome outcome = run(description);
    EXPECT_TRUE(outcome.dialogs.empty()) << c.folder << ": " << outcome.dialogs.front().dump();
    EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}})) << c.folder;
    // Gone after the run, which shows that the folder was taken over and cleaned up, not bypassed.
    EXPECT_FALSE(exists(leftover)) << c.folder;
  }
}

// The pre-install item: only entry "0", silently, before the main run's
// first item, into both records.
TEST_F(SubItemsEndToEnd, PreInstallItemIsInstalledSilentlyBeforeTheMainRun) {
  // The signature "KvDr" differs from the main item's, so finding it in the installer log can only
  // mean this item. "SupportAutoUpdate" is what makes it eligible for the auto-update log.
  json pre = viewer({{"ItemName", "Driver"},
                     {"Signature", "KvDr"},
                     {"SearchPath", "/Applications/Korvid Utilities/Driver.app"},
                     {"Install Files Folder", "/Files/Driver"},
                     {"Path", "Items/Driver.plist"},
                     {"SupportApp", {{"SupportAutoUpdate", true}}}});
  pre["archive"] = {{"entries", {{"Driver.app/Contents/Info.plist", "<plist/>"}}}};
  // A complete, installable item under key "1": if more than entry "0" were handled, Extra.app
  // would appear on disk.
  json second = viewer({{"ItemName", "Extra"},
                        {"SearchPath", "/Applications/Korvid Utilities/Extra.app"},
                        {"Install Files Folder", "/Files/Extra"},
                        {"Path", "Items/Extra.plist"}});
  second["archive"] = {{"entries", {{"Extra.app/Contents/Info.plist", "<plist/>"}}}};
  json description = disc({viewer()});
  // "IsWriteToAULog" sits beside the numbered entries in the same dictionary, not inside an item.
  description["accInstall"] = {{"0", pre}, {"1", second}, {"IsWriteToAULog", true}};

  RunOutcome outcome = run(description);
  ASSERT_EQ(outcome.status, 0);
  // The pre-install item gets no row of its own; the result list names the main run's item alone.
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}}));
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_TRUE(exists("/Applications/Korvid Utilities/Driver.app/Contents/Info.plist"));
  EXPECT_FALSE(exists("/Applications/Korvid Utilities/Extra.app"));
  // Before the main run's first item.
  EXPECT_LE(
      fs::last_write_time(machine.real("/Applications/Korvid Utilities/Driver.app/Contents/Info.plist")),
      fs::last_write_time(machine.real(std::string(kViewerApp) + "/Contents/Info.plist")));
  auto log = platform::readPlistFile(machine.real(kInstallerLog).string());
  ASSERT_TRUE(log.ok()) << log.error();
  // Turned into XML text so that the signature can be searched for wherever it is stored in the
  // log. If the conversion fails the dump is empty and the search below fails too.
  auto xml = platform::toXmlPlist(*log);
  std::string dump = xml ? *xml : std::string();
  EXPECT_NE(dump.find("KvDr"), std::string::npos) << dump;
  EXPECT_EQ(auEntries({"Driver", "Extra"}), (std::vector<std::string>{"Driver"}));
}

TEST_F(SubItemsEndToEnd, FailingPreInstallItemShowsNothingAndTheMainRunGoesOn) {
  // With "installFiles" and "archive" erased, the description supplies no content for this item,
  // and its files folder is one that nothing else here describes.
  json pre = viewer({{"ItemName", "Driver"}, {"Install Files Folder", "/Files/Missing"}, {"Path", ""}});
  pre.erase("installFiles");
  pre.erase("archive");
  // Its destination is taken by a file.
  machine.write("/Applications/Blocked", "a file");
  // "/Applications/Blocked" is a plain file, so no folder "Driver" can be created beneath it. The
  // file has to be written before the run for this to take effect.
  pre["item"]["Copy Destination Folder"] = "/Applications/Blocked/Driver";
  json description = disc({viewer()});
  // Entry "0" alone, without "IsWriteToAULog", which is what the last check relies on.
  description["accInstall"] = {{"0", pre}};
  RunOutcome outcome = run(description);
  ASSERT_EQ(outcome.status, 0);
  // The failure shows neither as a row nor as a dialog, and the exit status stays 0.
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}}));
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_TRUE(exists(std::string(kViewerApp) + "/Contents/Info.plist"));
  EXPECT_FALSE(fs::exists(machine.real(kAULogFile))) << "without IsWriteToAULog nothing is saved";
}

}  // namespace
}  // namespace ostrand::testing
