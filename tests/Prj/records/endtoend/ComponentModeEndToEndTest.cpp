// Component mode end to end: the real updater starts a copy of the installer
// inside a component package, in a machine of its own, and asks it to
// install or remove one component; the records it leaves are read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "Prj/records/AULogXML.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Xml.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/StubTools.h"
#include "tools/discmaker/DiscMaker.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::PlistValue;

// Runs the updater as a separate process against a throwaway machine root and judges it by exit
// status and by the files it leaves: 200 for a request carried out, 100 for one refused or failed.
// A test builds a package with makePackage, then calls install or uninstall, which both go through
// deltaflow. It then reads back the uninstall list, the per-component uninstall log and the
// enciphered auto-update log. A package must be built before each install that is to succeed,
// because installing moves the items out of it. Tables of cases replace the whole machine between
// rows.
constexpr const char* kInstallerLog = "/Library/Preferences/com.korvid.ic_installer.plist";
constexpr const char* kAULog = "/Library/Preferences/com.korvid.ic_autoupdatelog.dat";
constexpr const char* kList =
    "/Library/Application Support/Korvid_Inc_IC/Trellis/com.korvid.ic_uninstall_loglist.xml";
constexpr const char* kPassphrase = "Perun_Dox_WQ_Fiva_Lembra";
constexpr const char* kPackage = "/Users/Shared/Package";
constexpr const char* kParent = "/Applications/Korvid Viewer";
constexpr const char* kDestination = "/Applications/Korvid Viewer/Plug-Ins/Codecs";
// The records' key joins the item name and the parent name: "Codec" and "Viewer" give
// "Codec__for__Viewer", and an item "Filter" gives "Filter__for__Viewer".
constexpr const char* kEntry = "Codec__for__Viewer";
constexpr const char* kUninstallLog =
    "/Applications/Korvid Viewer/Plug-Ins/Codecs/Codec__for__Viewer.UnInstallLog.plist";

// The destination is the parent folder plus RelativePathFromApp: "/Applications/Korvid Viewer" and
// "Plug-Ins/Codecs" give kDestination. The argument changes SupportAutoUpdate alone, so tests can
// switch off the auto-update record and leave the rest of the install as it was.
json codecInfo(bool autoUpdate = true) {
  return {{"ItemName", "Codec"},
          {"RelativePathFromApp", "Plug-Ins/Codecs"},
          {"InstallItems", {"Codec.bundle", "Codec ReadMe.txt"}},
          {"SupportApp", {{"SupportAutoUpdate", autoUpdate}, {"SupportComponentInstaller", true}}},
          {"Version", "1.3"},
          {"DisplayName", {{"English", "Korvid Codec"}}},
          {"Vendor key", "carried"}};
}

class ComponentModeEndToEnd : public ::testing::Test {
 protected:
  // The Region in the installer log is needed for an install to succeed, as it becomes the area of
  // the auto-update entry. The Info.plist keeps the parent's bundle from being empty.
  void SetUp() override {
    fs::create_directories(m().real(kParent));
    m().write(std::string(kParent) + "/Viewer.app/Contents/Info.plist", "<plist/>");
    fs::create_directories(m().real("/Users/tester"));
    writeInstallerLog(PlistValue(PlistValue::Dict{{"Region", "Europe"}}));
  }
  // The version text goes into the bundle's program and the read-me, so a second package can be
  // told from the first: "two" gives "read me two". A failed ASSERT here leaves this method but
  // not the calling test.
  void makePackage(const json& info, const std::string& version = "one") {
    json description = {{"components",
                         {{{"folder", kPackage},
                           {"info", info},
                           {"items",
                            {{"Codec.bundle/Contents/Info.plist", "<plist/>"},
                             {"Codec.bundle/Contents/MacOS/Codec", version},
                             {"Codec ReadMe.txt", "read me " + version}}}}}}};
    // The disc maker runs inside the test process, so the machine's root is set in this process's
    // environment for the length of the call.
    testsupport::ScopedEnv root("OSTRAND_ROOT", (m().dir() / "root").string());
    discmaker::Options options;
    options.installerBundle = appPath("Ostrand");
    platform::Status made = discmaker::makeDisc(description, options);
    ASSERT_TRUE(made.ok()) << made.error();
  }
  void writeInstallerLog(const PlistValue& log) {
    fs::create_directories(m().real("/Library/Preferences"));
    ASSERT_TRUE(platform::writePlistFile(m().real(kInstallerLog).string(), log).ok());
  }
  // Deltaflow with the copy of the installer in the package; its exit status
  // (the installer's), or -2 when it did not end in time.
  int deltaflow(std::vector<std::string> request, bool autoUpdate = true) {
    // The installer is named by its real path on the host, whereas the folders in the request are
    // paths inside the machine's root.
    std::vector<std::string> args = {"--installer", m().real(std::string(kPackage) + "/Ostrand.app").string(),
                                     "--hide-progress-bar"};
    if (autoUpdate) args.push_back("--auto-update");
    args.push_back("--send-aupr");
    args.insert(args.end(), request.begin(), request.end());
    PeerProcess updater(executableOf("Deltaflow"), args, runEnvironment(m(), {}, {}));
    // Output is read to its end before waiting; otherwise an updater with much to print could
    // block on a full pipe and not end. The lines are kept for the tests to inspect.
    lines = updater.remainingLines();
    auto status = updater.wait(std::chrono::seconds(60));
    return status.value_or(-2);
  }
  int install(bool autoUpdate = true) {
    return deltaflow({"--parent-name", "Viewer", "--parent-folder", kParent}, autoUpdate);
  }
  // No parent folder is passed: where the component lies has to come from the records. The name is
  // the plain item name, without the "__for__" part.
  int uninstall(const std::string& name = "Codec") {
    return deltaflow({"--parent-name", "Viewer", "--uninstall-name", name});
  }
  // The auto-update log as the installer left it (nothing when absent).
  std::optional<AULogXML> auLog() {
    // A log that is absent and one that does not load both give nothing, so tests that need the
    // log assert on the result first. The root and the passphrase must be in the environment
    // before the load, and both settings end with this method.
    if (!fs::exists(m().real(kAULog))) return std::nullopt;
    testsupport::ScopedEnv root("OSTRAND_ROOT", (m().dir() / "root").string());
    testsupport::ScopedEnv pass("AULOG_PASSPHRASE", kPassphrase);
    AULogXML log;
    if (log.loadFromFile() != 1) return std::nullopt;
    return log;
  }
  std::vector<std::pair<std::string, std::string>> listEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    // A missing or unparsable list gives an empty vector. Tests that care about the file itself
    // check for kList separately.
    auto doc = platform::XmlDocument::parseFile(m().real(kList).string());
    if (!doc) return out;
    for (const auto& entry : doc->root().children("UninstallLog"))
      out.emplace_back(entry.attribute("AppName").value_or(""), entry.attribute("FullPath").value_or(""));
    return out;
  }
  // Rewrites the whole list with the new entry last, keeping the order of the others. Name and
  // path go into the XML unescaped, so they must not contain quotes, ampersands or angle brackets.
  void addListEntry(const std::string& name, const std::string& path) {
    auto entries = listEntries();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UninstallLogList>\n";
    entries.emplace_back(name, path);
    for (const auto& [n, p] : entries)
      text += "  <UninstallLog AppName=\"" + n + "\" FullPath=\"" + p + "\"/>\n";
    m().write(kList, text + "</UninstallLogList>\n");
  }
  // The link itself is looked at and not its target, so a dangling symbolic link still counts as
  // present.
  bool exists(const std::string& logical) { return fs::exists(fs::symlink_status(m().real(logical))); }
  std::string destination(const std::string& name) { return std::string(kDestination) + "/" + name; }

  Machine& m() { return *machine_; }
  // A new machine for the next case of a table.
  void freshMachine() {
    // The framework calls SetUp once per test, so it is called again here to give the new machine
    // its parent application and installer log.
    machine_ = std::make_unique<Machine>();
    SetUp();
  }

  // Held by pointer so that freshMachine can swap it, and created with the fixture so that m() is
  // valid by the time SetUp runs.
  std::unique_ptr<Machine> machine_ = std::make_unique<Machine>();
  // The output of the latest deltaflow run; each run overwrites it.
  std::vector<json> lines;
};

TEST_F(ComponentModeEndToEnd, AnAutomaticInstallMovesTheItemsAndRecordsThem) {
  makePackage(codecInfo());
  ASSERT_EQ(install(), 200);
  EXPECT_TRUE(m().transcriptOf("dialog").empty());
  for (const json& line : lines)
    EXPECT_FALSE(line.contains("event")) << "no termination event: " << line.dump();

  // The items moved, with the per-application uninstall log beside them.
  EXPECT_TRUE(exists(destination("Codec.bundle/Contents/MacOS/Codec")));
  EXPECT_TRUE(exists(destination("Codec ReadMe.txt")));
  EXPECT_FALSE(exists(std::string(kPackage) + "/Codec.bundle")) << "moved, not copied";
  auto log = platform::readPlistFile(m().real(kUninstallLog).string());
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->stringFor("Target"), kDestination);
  // The log lists the items by the names in InstallItems and in the same order, relative to
  // Target.
  EXPECT_EQ(*log->get("Installed"), PlistValue(PlistValue::Array{"Codec.bundle", "Codec ReadMe.txt"}));
  EXPECT_EQ(fs::status(m().real(kUninstallLog)).permissions() & fs::perms::all, fs::perms(0775));

  // The list ties the joined key to the place of the uninstall log, which is how a later uninstall
  // can find it.
  EXPECT_EQ(listEntries(), (std::vector<std::pair<std::string, std::string>>{{kEntry, kUninstallLog}}));

  auto au = auLog();
  ASSERT_TRUE(au);
  platform::XmlElement entry = au->getAppLocalNode(kEntry);
  ASSERT_TRUE(entry);
  std::map<std::string, std::string> versions;
  // Several Version elements differ by their Type attribute, so they are gathered by type; one
  // without the attribute would land under the empty string.
  for (const auto& v : entry.children("Version")) versions[v.attribute("Type").value_or("")] = v.text();
  EXPECT_EQ(versions["Application"], "1.3");
  // The count is tested first because operator[] on a map would add a missing key and make it look
  // present.
  EXPECT_TRUE(versions.count("Uninstall") && !versions["Uninstall"].empty());
  EXPECT_TRUE(versions.count("Install")) << "SupportComponentInstaller";
  std::map<std::string, std::string> fullPaths;
  for (const auto& p : entry.children("FullPath")) fullPaths[p.attribute("Type").value_or("")] = p.text();
  // The FullPath without a Type is the folder the items went to, and the ParentInsFolder one is
  // the parent folder from the request.
  EXPECT_EQ(fullPaths[""], kDestination);
  EXPECT_EQ(fullPaths["ParentInsFolder"], kParent);
  std::vector<std::string> items;
  for (const auto& item : entry.children("Item")) items.push_back(item.attribute("FullPath").value_or(""));
  EXPECT_EQ(items, (std::vector<std::string>{destination("Codec.bundle"), destination("Codec ReadMe.txt")}));
  // The area is taken from the installer log that SetUp wrote, not from the request.
  EXPECT_EQ(entry.firstChild("Region").attribute("Region"), "Europe");
  EXPECT_EQ(entry.firstChild("ZePOnly").attribute("Support"), "Y");
  EXPECT_EQ(entry.firstChild("DisplayNames").childText("DisplayName"), "Korvid Codec");
}

TEST_F(ComponentModeEndToEnd, TheAutoUpdateLogIsWrittenOnlyForAnAutomaticUpdateOfAComponentThatSupportsIt) {
  struct Case {
    const char* name;
    bool supports, automatic;
  };
  // Each row switches off one of the two conditions and leaves the other on, so the log staying
  // unchanged shows that both are needed.
  for (const Case& k :
       {Case{"SupportAutoUpdate false", false, true}, Case{"without /AutoUpdate", true, false}}) {
    freshMachine();
    // An auto-update log from before: it must stay byte for byte.
    makePackage(codecInfo(true));
    // The first install has both conditions on, so that a log exists. Its bytes are then compared
    // with those after the second install.
    ASSERT_EQ(install(), 200) << k.name;
    auto before = platform::readFile(m().real(kAULog).string());
    ASSERT_TRUE(before.ok()) << k.name;
    makePackage(codecInfo(k.supports), "two");
    EXPECT_EQ(install(k.automatic), 200) << k.name;
    EXPECT_EQ(platform::readFile(m().real(kAULog).string()).value(), *before) << k.name;
    // The rest of the install took place.
    EXPECT_EQ(platform::readFile(m().real(destination("Codec ReadMe.txt")).string()).value(),
              platform::Bytes({'r', 'e', 'a', 'd', ' ', 'm', 'e', ' ', 't', 'w', 'o'}))
        << k.name;
    // The second install replaced its own list entry and did not add another, so the list was
    // still updated although the auto-update log was not.
    EXPECT_EQ(listEntries().size(), 1u) << k.name;
  }
}

TEST_F(ComponentModeEndToEnd, WithoutAnInstallerLogTheInstallFails) {
  fs::remove(m().real(kInstallerLog));
  makePackage(codecInfo());
  EXPECT_EQ(install(), 100) << "no area for the auto-update entry";
  EXPECT_FALSE(exists(kAULog));
  // An installer log without an area refuses the request before anything moves.
  writeInstallerLog(PlistValue(PlistValue::Dict{{"ZEP_INSTALL", false}}));
  makePackage(codecInfo(), "two");
  EXPECT_EQ(install(), 100);
  EXPECT_TRUE(exists(std::string(kPackage) + "/Codec.bundle"));
}

TEST_F(ComponentModeEndToEnd, AReinstallKeepsOneListEntryAtTheEndAndReplacesTheItems) {
  addListEntry("Other__for__Viewer", "/Applications/Other/Other__for__Viewer.UnInstallLog.plist");
  makePackage(codecInfo());
  ASSERT_EQ(install(), 200);
  // The list now reads Other, Codec, Later. The reinstall takes Codec out and appends it, giving
  // Other, Later, Codec; had the entry been updated in place, Codec would still be in the middle.
  addListEntry("Later__for__Viewer", "/Applications/Later/Later__for__Viewer.UnInstallLog.plist");
  // A file that is not in the new package shows whether the old bundle is replaced or merged into.
  m().write(destination("Codec.bundle/Contents/Stale.txt"), "from before");
  makePackage(codecInfo(), "two");
  ASSERT_EQ(install(), 200);
  EXPECT_EQ(listEntries(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Other__for__Viewer", "/Applications/Other/Other__for__Viewer.UnInstallLog.plist"},
                {"Later__for__Viewer", "/Applications/Later/Later__for__Viewer.UnInstallLog.plist"},
                {kEntry, kUninstallLog}}));
  EXPECT_EQ(platform::readFile(m().real(destination("Codec.bundle/Contents/MacOS/Codec")).string()).value(),
            platform::Bytes({'t', 'w', 'o'}));
  EXPECT_FALSE(exists(destination("Codec.bundle/Contents/Stale.txt"))) << "the old item was replaced whole";
  auto au = auLog();
  ASSERT_TRUE(au);
  // The auto-update log also replaces an entry with the same key, so two installs leave one
  // AppLocal element.
  EXPECT_EQ(au->document()->root().children("AppLocal").size(), 1u);
}

TEST_F(ComponentModeEndToEnd, AnUninstallRemovesTheItemsTheRecordsAndTheEmptiedFolders) {
  // Gives the upward removal of folders a place to stop: Codecs goes, but Plug-Ins still holds
  // this file and stays, and so does everything above it.
  m().write(std::string(kParent) + "/Plug-Ins/Kept.txt", "another plug-in");
  makePackage(codecInfo());
  ASSERT_EQ(install(), 200);
  // Written after the install, so no record names it. It must not count as content that keeps the
  // folder alive.
  m().write(destination(".DS_Store"), "finder");
  ASSERT_EQ(uninstall(), 200);
  EXPECT_FALSE(exists(destination("Codec.bundle")));
  EXPECT_FALSE(exists(kUninstallLog));
  EXPECT_FALSE(exists(kDestination)) << "emptied apart from .DS_Store";
  EXPECT_TRUE(exists(std::string(kParent) + "/Plug-Ins/Kept.txt"))
      << "the first folder that holds something stays";
  EXPECT_FALSE(exists(kList)) << "its last entry went";
  // The auto-update log, unlike the list, stays on disk without the entry and must still load.
  auto au = auLog();
  ASSERT_TRUE(au);
  EXPECT_FALSE(au->getAppLocalNode(kEntry));
  EXPECT_TRUE(m().transcriptOf("dialog").empty());
}

// A component stays inside its application's folder tree; the application's
// folder may itself be a standard folder, where the climb stops.
TEST_F(ComponentModeEndToEnd, TheClimbStopsBeforeTheStandardFoldersAndAtABundle) {
  struct Case {
    const char* name;
    const char* parent;
    const char* relative;
    const char* kept;  // the folder that must stay
  };
  // In the second row the component goes to /Library/Audio/Plug-Ins/Korvid. The uninstall removes
  // Korvid and then Plug-Ins, and stops at /Library/Audio even though that is now empty. In the
  // last row Contents/PlugIns and Contents go, and the climb stops at Viewer.app itself.
  const std::vector<Case> cases = {
      {"under /Applications", "/Applications", "Korvid Codec", "/Applications"},
      {"under a first-level folder of /Library", "/Library/Audio", "Plug-Ins/Korvid", "/Library/Audio"},
      {"in the home folder's Library", "/Users/tester/Library", "Codecs/Korvid", "/Users/tester/Library"},
      {"inside the parent's bundle", kParent, "Viewer.app/Contents/PlugIns",
       "/Applications/Korvid Viewer/Viewer.app"},
  };
  for (const Case& k : cases) {
    freshMachine();
    // SetUp put an Info.plist into the bundle's Contents, which would end the climb too early. An
    // empty bundle lets it reach the bundle's own folder.
    fs::remove_all(m().real(std::string(kParent) + "/Viewer.app"));
    fs::create_directories(m().real(std::string(kParent) + "/Viewer.app"));
    fs::create_directories(m().real(k.parent));
    json info = codecInfo();
    info["RelativePathFromApp"] = k.relative;
    makePackage(info);
    ASSERT_EQ(deltaflow({"--parent-name", "Viewer", "--parent-folder", k.parent}), 200) << k.name;
    // Nothing else is in those folders: the standard folders become empty.
    if (std::string(k.kept) == "/Applications") fs::remove_all(m().real(kParent));
    ASSERT_EQ(uninstall(), 200) << k.name;
    EXPECT_TRUE(exists(k.kept)) << k.name;
    // Being present and empty at once pins the stopping point: one level lower would leave a
    // folder behind, one level higher would remove this one.
    EXPECT_TRUE(fs::is_empty(m().real(k.kept))) << k.name << ": the component's own folders went";
  }
  // Anywhere else is refused before anything moves.
  for (const char* relative : {"/Applications/Korvid Codec", "~/Library/Codecs/Korvid", "../Korvid Codec"}) {
    freshMachine();
    json info = codecInfo();
    info["RelativePathFromApp"] = relative;
    makePackage(info);
    EXPECT_EQ(install(), 100) << relative;
    EXPECT_TRUE(exists(std::string(kPackage) + "/Codec.bundle")) << relative;
  }
}

TEST_F(ComponentModeEndToEnd, AnUninstallWithoutRecordsRewritesTheListAndFails) {
  makePackage(codecInfo());
  // The list holds another component's entry but none for Codec, and there is no auto-update log.
  // The other entry must survive the failed request, and no auto-update log may be created.
  addListEntry("Other__for__Viewer", "/Applications/Other/Other__for__Viewer.UnInstallLog.plist");
  EXPECT_EQ(uninstall(), 100) << "the auto-update log has no entry";
  EXPECT_EQ(listEntries(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Other__for__Viewer", "/Applications/Other/Other__for__Viewer.UnInstallLog.plist"}}));
  EXPECT_FALSE(exists(kAULog));
}

TEST_F(ComponentModeEndToEnd, RecordedNamesThatAreGoneOrLeaveTheFolderAreSkipped) {
  makePackage(codecInfo());
  ASSERT_EQ(install(), 200);
  m().write("/Applications/Korvid Viewer/Plug-Ins/Precious.txt", "not the component's");
  m().write("/Library/Precious.txt", "not the component's");
  fs::remove(m().real(destination("Codec ReadMe.txt")));
  // Replaces the log the install wrote with one whose names are, in turn, gone, one level up,
  // absolute, and up again by way of the bundle. From Codecs, "Codec.bundle/../../Precious.txt"
  // comes out at Plug-Ins/Precious.txt. The real bundle stands last, so its removal shows that the
  // names before it are passed over and do not end the work.
  PlistValue log(PlistValue::Dict{
      {"Target", kDestination},
      {"Installed", PlistValue::Array{"Codec ReadMe.txt", "../Precious.txt", "/Library/Precious.txt",
                                      "Codec.bundle/../../Precious.txt", "Codec.bundle"}}});
  ASSERT_TRUE(platform::writePlistFile(m().real(kUninstallLog).string(), log).ok());
  ASSERT_EQ(uninstall(), 200);
  EXPECT_FALSE(exists(destination("Codec.bundle")));
  EXPECT_TRUE(exists("/Applications/Korvid Viewer/Plug-Ins/Precious.txt"));
  EXPECT_TRUE(exists("/Library/Precious.txt"));
  // The folder can go because the bundle and the uninstall log were all that was left in it.
  // Plug-Ins above it still holds Precious.txt.
  EXPECT_FALSE(exists(kDestination));
}

TEST_F(ComponentModeEndToEnd, RequestsThatCannotBeCarriedOut) {
  struct Case {
    const char* name;
    std::vector<std::string> request;
  };
  // The request in the last row is complete and equal to the one install() sends. It fails because
  // the loop takes Component.plist out of the package for that row, which it recognises by name.
  const std::vector<Case> cases = {
      {"no parent name", {"--parent-folder", kParent}},
      {"empty parent name", {"--parent-name", "", "--parent-folder", kParent}},
      {"neither folder nor name", {"--parent-name", "Viewer"}},
      {"no component info file", {"--parent-name", "Viewer", "--parent-folder", kParent}},
  };
  for (const Case& k : cases) {
    // Built anew for each row, so that a refusal comes from the request or the removed file and
    // not from what the row before left.
    makePackage(codecInfo());
    if (std::string(k.name) == "no component info file")
      fs::remove(m().real(std::string(kPackage) + "/Component.plist"));
    EXPECT_EQ(deltaflow(k.request), 100) << k.name;
    EXPECT_FALSE(exists(kDestination)) << k.name;
    EXPECT_TRUE(m().transcriptOf("dialog").empty()) << k.name;
  }
  // An item name that climbs out of the package is refused.
  json info = codecInfo();
  // The path leads back to the bundle that really is in the package. The item can therefore be
  // found, and the refusal must come from the ".." in its name.
  info["InstallItems"] = {"../Package/Codec.bundle"};
  makePackage(info);
  EXPECT_EQ(install(), 100);
  EXPECT_FALSE(exists(kDestination + std::string("/Codec.bundle")));
}

// Two updaters at once in one system root, each with a component of its own:
// while another installer holds the records' lock both wait, then each
// loads, changes and writes every record in turn, so every record ends with
// both entries. One that cannot get the lock in time is refused with
// nothing moved or recorded.
TEST_F(ComponentModeEndToEnd, TwoInstallsAtOnceKeepBothEntriesOrTheLateOneIsRefused) {
  const std::string otherPackage = "/Users/Shared/Package2";
  // Gives each component its own item name and bundle, and so its own key in the records, though
  // both go to the same destination folder. A failed ASSERT in here ends the lambda and not the
  // test.
  auto package = [&](const std::string& folder, const std::string& name) {
    json info = codecInfo();
    info["ItemName"] = name;
    info["InstallItems"] = {name + ".bundle"};
    json description = {{"components",
                         {{{"folder", folder},
                           {"info", info},
                           {"items", {{name + ".bundle/Contents/Info.plist", "<plist/>"}}}}}}};
    testsupport::ScopedEnv root("OSTRAND_ROOT", (m().dir() / "root").string());
    discmaker::Options options;
    options.installerBundle = appPath("Ostrand");
    platform::Status made = discmaker::makeDisc(description, options);
    ASSERT_TRUE(made.ok()) << made.error();
  };
  // Returns without waiting, so that two updaters can run side by side. The timeout sets how long
  // this one waits for the records' lock.
  auto start = [&](const std::string& folder, const std::string& timeout) {
    std::vector<std::string> args = {"--installer",
                                     m().real(folder + "/Ostrand.app").string(),
                                     "--hide-progress-bar",
                                     "--auto-update",
                                     "--send-aupr",
                                     "--parent-name",
                                     "Viewer",
                                     "--parent-folder",
                                     kParent};
    return std::make_unique<PeerProcess>(
        executableOf("Deltaflow"), args,
        runEnvironment(m(), {}, {{"OSTRAND_RECORDS_LOCK_TIMEOUT", timeout}}));
  };
  // Another installer's hold on the lock.
  const std::string lockFile = m().real("/Library/Preferences/com.korvid.ic_records.lock").string();
  // A flock belongs to the open file, so any inherited descriptor would keep it held. O_CLOEXEC
  // stops the started updaters from inheriting it, and closing it here then really releases the
  // lock.
  int held = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  package(kPackage, "Codec");
  auto refused = start(kPackage, "1");
  EXPECT_EQ(refused->wait(std::chrono::seconds(60)), 100);
  EXPECT_FALSE(exists(destination("Codec.bundle")));
  // The bundle is still in the package, which is why the same package can be installed again below
  // without being rebuilt.
  EXPECT_TRUE(exists(std::string(kPackage) + "/Codec.bundle"));
  EXPECT_FALSE(fs::exists(m().real(kList)));
  EXPECT_FALSE(fs::exists(m().real(kAULog)));

  package(otherPackage, "Filter");
  // Both get a long timeout, so that the second can wait out the release of the lock and then the
  // whole turn of the first.
  auto first = start(kPackage, "60");
  auto second = start(otherPackage, "60");
  // Both are started and waiting (or about to) when the other installer ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::close(held);
  EXPECT_EQ(first->wait(std::chrono::seconds(60)), 200);
  EXPECT_EQ(second->wait(std::chrono::seconds(60)), 200);

  auto entries = listEntries();
  // Either updater may get the lock first, and the list keeps the order of writing, so the entries
  // are sorted before comparing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"Codec__for__Viewer", destination("Codec__for__Viewer.UnInstallLog.plist")},
                         {"Filter__for__Viewer", destination("Filter__for__Viewer.UnInstallLog.plist")}}));
  auto au = auLog();
  ASSERT_TRUE(au);
  EXPECT_TRUE(au->getAppLocalNode("Codec__for__Viewer"));
  EXPECT_TRUE(au->getAppLocalNode("Filter__for__Viewer"));
}

}  // namespace
}  // namespace ostrand::testing
