// The installer log's rules (the export table, what one item adds) and
// Controller's record operations on a headless controller: the file, the
// dialogs 9 and 10, the per-application uninstall log and one auto-update
// entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/InstallerLogRules.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/workspace/Alias.h"
#include "tests/Prj/records/RecordsFixture.h"
#include "tests/support/FakeServices.h"

namespace recordstest {
namespace {

namespace fs = std::filesystem;
using ostrand::_INSTALLER_LOG_PATH;
using platform::PlistValue;
using Dict = PlistValue::Dict;

// Tests the installer log at two levels: applyExport on plist values in memory, and the
// controller's record operations on files below a temporary root. The controller tests share a
// pattern: loadInstallerLog hands out working copies, setupLogArray or the test itself changes
// them, and exportLog puts them on disk. The outcome is then read from the file, the dialog
// transcript and the fake services' call list. Session parameters and results must be set before
// the call, as they steer what is written and whether a dialog appears.
TEST(InstallerLogRules, ExportTable) {
  struct Case {
    const char* what;
    Dict old;
    std::string area;
    bool zep;
    bool installed;
    std::optional<std::string> region, country;
    // Keys named in neither list go unchecked, so a row pins just what its title is about.
    Dict expected;                    // keys that must have these values
    std::vector<std::string> absent;  // keys that must not be there
  };
  // The rows share these two values, and the first row expects them back unchanged under "Korvid
  // Utilities" and "ApplicationPath".
  const PlistValue creators(PlistValue::Array{"KvVw"});
  const PlistValue aliases(Dict{});
  // The installed flag guards Region and ZePSupport but not the other keys. In the first row zep
  // is true, the area is Europe and nothing is installed: Region stays Japan and ZePSupport stays
  // false, yet ZEP_INSTALL becomes true and AREACODE becomes 3. The codes the rows pin are America
  // 1, China 2, Europe 3, Asia 4 and Oceania 5, while Japan shares 0 with any name that does not
  // match exactly.
  const Case cases[] = {
      {"nothing installed leaves Region and ZePSupport as they were",
       Dict{{"Region", "Japan"}, {"ZePSupport", false}},
       "Europe",
       true,
       false,
       std::nullopt,
       std::nullopt,
       Dict{{"Region", "Japan"},
            {"ZePSupport", false},
            {"ZEP_INSTALL", true},
            {"AREACODE", 3},
            {"Korvid Utilities", creators},
            {"ApplicationPath", aliases}},
       {"CCLInfo", "Region_forCCL"}},
      {"something installed sets Region and ZePSupport",
       Dict{},
       "Oceania",
       false,
       true,
       std::nullopt,
       std::nullopt,
       Dict{{"Region", "Oceania"}, {"ZePSupport", false}, {"AREACODE", 5}, {"ZEP_INSTALL", false}},
       {}},
      {"Japan gives 0", Dict{}, "Japan", false, true, std::nullopt, std::nullopt, Dict{{"AREACODE", 0}}, {}},
      {"an unknown area gives 0",
       Dict{},
       "Atlantis",
       false,
       true,
       std::nullopt,
       std::nullopt,
       Dict{{"AREACODE", 0}, {"Region", "Atlantis"}},
       {}},
      {"areas are compared exactly",
       Dict{},
       "europe",
       false,
       true,
       std::nullopt,
       std::nullopt,
       Dict{{"AREACODE", 0}},
       {}},
      {"ZePSupport once true stays true",
       Dict{{"ZePSupport", true}},
       "Asia",
       false,
       true,
       std::nullopt,
       std::nullopt,
       Dict{{"ZePSupport", true}, {"AREACODE", 4}},
       {}},
      {"ZePSupport false becomes true",
       Dict{{"ZePSupport", false}},
       "China",
       true,
       true,
       std::nullopt,
       std::nullopt,
       Dict{{"ZePSupport", true}, {"AREACODE", 2}},
       {}},
      {"a region without a country changes neither",
       Dict{{"Region_forCCL", "old"}, {"Country_forCCL", "old"}},
       "America",
       false,
       true,
       "EU",
       std::nullopt,
       Dict{{"Region_forCCL", "old"}, {"Country_forCCL", "old"}, {"AREACODE", 1}},
       {}},
      {"a region with a country sets both",
       Dict{},
       "America",
       false,
       true,
       "EU",
       "DE",
       Dict{{"Region_forCCL", "EU"}, {"Country_forCCL", "DE"}},
       {}},
      {"unknown keys survive",
       Dict{{"Somebody else's", PlistValue::Array{1, 2}}, {"Korvid Utilities", "junk"}},
       "Europe",
       false,
       false,
       std::nullopt,
       std::nullopt,
       Dict{{"Somebody else's", PlistValue::Array{1, 2}}, {"Korvid Utilities", creators}},
       {}},
  };
  for (const Case& c : cases) {
    // applyExport changes the log in place, so each row works on a copy of its old dictionary.
    PlistValue log(c.old);
    const PlistValue ccl(Dict{});
    // The CCL dictionary is empty for every row, which is why the first row can demand that no
    // CCLInfo key appears.
    ostrand::applyExport(
        log, ostrand::ExportValues{creators, aliases, ccl, c.zep, c.area, c.installed, c.region, c.country});
    for (const auto& [key, value] : c.expected) {
      const PlistValue* got = log.get(key);
      // The pointer is dereferenced on the next line, so a missing key has to end the test here;
      // the rows after it then do not run.
      ASSERT_TRUE(got) << c.what << ": " << key;
      EXPECT_EQ(*got, value) << c.what << ": " << key;
    }
    for (const std::string& key : c.absent) EXPECT_FALSE(log.get(key)) << c.what << ": " << key;
  }
}

// A controller with a headless user interface, fake system services and a home folder below the
// temporary root. The base fixture has set the root before this constructor runs, so real()
// already works in it.
class ControllerRecords : public RecordsFixture {
 protected:
  ControllerRecords() {
    platform::Bundle::setMainBundlePath(OSTRAND_APP_PATH);
    // The environment is set before the application and the controller are built, so whatever they
    // read from it while being constructed already has the test's values.
    transcriptEnv_.emplace("OSTRAND_TRANSCRIPT", real("/transcript.jsonl"));
    homeEnv_.emplace("HOME", "/Users/tester");
    fs::create_directories(real("/Users/tester/.Trash"));
    app_ = std::make_unique<platform::ui::Application>(
        std::make_unique<platform::ui::HeadlessBackend>(std::vector<std::string>{}));
    controller_ = std::make_unique<ostrand::Controller>(std::vector<std::string>{});
    controller_->setSystemServices(&services);
  }
  // The controller goes before the application it was built after, and both go while the
  // environment overrides and the temporary root still exist; those are undone only after this
  // body.
  ~ControllerRecords() override {
    controller_.reset();
    app_.reset();
  }
  ostrand::Controller& c() { return *controller_; }
  // Runs one export with no CCL region or country, so those two keys are not part of what these
  // tests expect. The rights live only for this call, and so does the pointer to them.
  void exportNow(const PlistValue& creators, const PlistValue& aliases) {
    ostrand::AdminRights rights;
    c().records().exportLog(creators, aliases, PlistValue(Dict{}), std::nullopt, std::nullopt, nullptr,
                            &rights.set, 0x13);
  }
  // An unreadable file comes back as a string value instead of an empty result, so a check such as
  // isDict() simply fails and nothing empty is dereferenced.
  PlistValue logOnDisk() {
    auto log = platform::readPlistFile(real(_INSTALLER_LOG_PATH));
    return log ? *log : PlistValue("<unreadable>");
  }
  // Collects the dialog texts from the transcript, which holds one JSON value per line. A
  // transcript that does not exist gives an empty list, so "no dialog" and "no transcript" look
  // the same to the caller.
  std::vector<std::string> dialogTexts() {
    std::vector<std::string> texts;
    std::ifstream in(real("/transcript.jsonl"));
    for (std::string line; std::getline(in, line);) {
      // With exceptions turned off, a line that is not valid JSON is marked as discarded and
      // skipped.
      auto value = nlohmann::json::parse(line, nullptr, false);
      if (!value.is_discarded() && value["kind"] == "dialog") texts.push_back(value.value("text", ""));
    }
    return texts;
  }

  // Declared ahead of the controller, which is given its address, so it is also destroyed after
  // the controller.
  enginetest::FakeServices services;

 private:
  std::optional<testsupport::ScopedEnv> transcriptEnv_;
  std::optional<testsupport::ScopedEnv> homeEnv_;
  std::unique_ptr<platform::ui::Application> app_;
  std::unique_ptr<ostrand::Controller> controller_;
};

TEST_F(ControllerRecords, SignaturesOnceAndAliasesReplaced) {
  // Writing the Info.plist creates the application folders around it. Both must exist, because
  // setupLogArray records an alias only for a path that is there.
  write("/Applications/Korvid Utilities/Viewer.app/Contents/Info.plist", "<plist/>");
  write("/Applications/Korvid Utilities/Viewer 2.app/Contents/Info.plist", "<plist/>");
  // Both items carry the same signature and the same alias name, so the second call meets an entry
  // for each. "Gone" names a path that is never created.
  auto itemAt = [](const std::string& path) {
    return PlistValue(
        Dict{{"Signature", "KvVw"},
             {"RecordAliasHandle", Dict{{"Viewer", path}, {"Gone", "/Applications/Nowhere.app"}}}});
  };
  auto copies = c().records().loadInstallerLog();
  EXPECT_EQ(c().records().setupLogArray(copies.creators, copies.aliases,
                                        itemAt("/Applications/Korvid Utilities/Viewer.app")),
            0);
  EXPECT_EQ(c().records().setupLogArray(copies.creators, copies.aliases,
                                        itemAt("/Applications/Korvid Utilities/Viewer 2.app")),
            0);
  // Two calls with the signature KvVw leave one entry, not two.
  EXPECT_EQ(copies.creators, PlistValue(PlistValue::Array{"KvVw"}));
  EXPECT_EQ(copies.aliases.count(), 1u) << "a path that does not exist adds nothing";
  ASSERT_TRUE(copies.aliases.get("Viewer")->data());
  // The expected path has no root prefix: aliases resolve to logical paths, even though the folder
  // really lies below the temporary root.
  EXPECT_EQ(platform::resolveAliasData(*copies.aliases.get("Viewer")->data()),
            "/Applications/Korvid Utilities/Viewer 2.app")
      << "the second install replaces the alias";
}

TEST_F(ControllerRecords, ExportWritesTheWholeLogAndKeepsUnknownKeys) {
  fs::create_directories(real("/Library/Preferences"));
  ASSERT_TRUE(platform::writePlistFile(
                  real(_INSTALLER_LOG_PATH),
                  PlistValue(Dict{{"Other", "kept"}, {"Korvid Utilities", PlistValue::Array{"Old"}}}))
                  .ok());
  auto copies = c().records().loadInstallerLog();
  EXPECT_EQ(copies.creators, PlistValue(PlistValue::Array{"Old"}));
  // Only the working copy changes here; the file still lists just "Old" until the export.
  copies.creators.append("KvVw");
  c()._session.params._areaName = "Europe";
  // As the table test shows, Region is written when something was installed, so the session gets
  // one result before the export and Region is expected below.
  c()._session.results._resultArray = {1};
  exportNow(copies.creators, copies.aliases);
  PlistValue log = logOnDisk();
  EXPECT_EQ(log.stringFor("Other"), "kept");
  // The new signature follows the old one, so the order of the array is kept.
  EXPECT_EQ(*log.get("Korvid Utilities"), PlistValue(PlistValue::Array{"Old", "KvVw"}));
  EXPECT_EQ(log.stringFor("Region"), "Europe");
  EXPECT_TRUE(dialogTexts().empty());
  // The mode is set once, through the system services, and with the logical path.
  EXPECT_EQ(services.callsStartingWith("chmod " + std::string(_INSTALLER_LOG_PATH)).size(), 1u);
}

// Loading garbage must still give copies that can be exported. The export then puts a dictionary
// in the log's place, and the old bytes have to survive under another name in the same folder.
TEST_F(ControllerRecords, AnUnreadableLogIsKeptAsideBeforeTheExport) {
  write(_INSTALLER_LOG_PATH, "not a property list");
  auto copies = c().records().loadInstallerLog();
  exportNow(copies.creators, copies.aliases);
  EXPECT_TRUE(logOnDisk().isDict());
  int kept = 0;
  // The end of the kept file's name is not fixed, so it is found by its prefix and counted; two
  // copies would be as wrong as none.
  for (const auto& e : fs::directory_iterator(real("/Library/Preferences"))) {
    if (e.path().filename().string().starts_with("com.korvid.ic_installer.plist.unreadable-")) {
      ++kept;
      EXPECT_EQ(platform::readTextFile(e.path().string()).value(), "not a property list");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(ControllerRecords, DialogsNineAndTenExceptInPreInstallMode) {
  for (bool preInstall : {false, true}) {
    // Both rounds use one controller and one transcript path. Without this, the dialog of the
    // first round would be counted in the second, where none is expected.
    fs::remove(real("/transcript.jsonl"));
    fs::remove_all(real(_INSTALLER_LOG_PATH));
    c()._session.params._isACCInstall = preInstall;
    // A folder in the log's place: the new log cannot be put there.
    fs::create_directories(real(_INSTALLER_LOG_PATH));
    exportNow(PlistValue(PlistValue::Array{}), PlistValue(Dict{}));
    // The failed export must not have replaced the folder with a file.
    EXPECT_TRUE(fs::is_directory(real(_INSTALLER_LOG_PATH)));
    auto texts = dialogTexts();
    if (preInstall) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find("10"), std::string::npos) << texts[0];
    }
  }
  // A locked log that cannot be unlocked: 9, and the write is still tried.
  fs::remove_all(real(_INSTALLER_LOG_PATH));
  // The loop leaves a folder at this path, and write() could not open a file there, so the folder
  // has to be removed first.
  write(_INSTALLER_LOG_PATH, "<plist version=\"1.0\"><dict/></plist>");
  fs::remove(real("/transcript.jsonl"));
  // The last round of the loop left pre-install mode on, which would keep the dialog from showing.
  c()._session.params._isACCInstall = false;
  // The fake services report the log as locked and refuse the rights to unlock it. Both settings
  // are needed to reach dialog 9.
  services.locked.insert(_INSTALLER_LOG_PATH);
  services.grantRights = false;
  exportNow(PlistValue(PlistValue::Array{}), PlistValue(Dict{}));
  auto texts = dialogTexts();
  // Exactly one text also shows that the write tried afterwards added no dialog of its own.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("9"), std::string::npos) << texts[0];
}

TEST_F(ControllerRecords, PerApplicationUninstallLog) {
  const std::string folder = "/Applications/Korvid Utilities/Editor.app/Contents/PlugIns";
  fs::create_directories(real(folder));
  PlistValue info(Dict{{"AppName", "Viewer__for__Editor"},
                       {"Copy Destination Folder", folder},
                       {"InstallItems", PlistValue::Array{"Viewer.bundle"}}});
  auto path = c().records().editingUnInstallLog(info);
  // The file name is the AppName plus ".UnInstallLog.plist", inside the destination folder. An
  // empty result fails this comparison and ends the test, so the path can be dereferenced below.
  ASSERT_EQ(path, folder + "/Viewer__for__Editor.UnInstallLog.plist");
  auto log = platform::readPlistFile(real(*path));
  ASSERT_TRUE(log.ok());
  // The whole dictionary is compared, so a key besides Target and Installed would fail too.
  EXPECT_EQ(*log, PlistValue(Dict{{"Target", folder}, {"Installed", PlistValue::Array{"Viewer.bundle"}}}));

  info.set("InstallItems", PlistValue::Array{});
  EXPECT_EQ(c().records().editingUnInstallLog(info), std::nullopt);
  EXPECT_FALSE(exists(*path)) << "an empty item list deletes the old log";
  // The AppName becomes part of a file name, so one with path separators would lead out of the
  // destination folder. The item list is filled again, so that the empty result comes from the
  // name and not from the list.
  info.set("AppName", "../../Escape");
  info.set("InstallItems", PlistValue::Array{"x"});
  EXPECT_EQ(c().records().editingUnInstallLog(info), std::nullopt);
}

TEST_F(ControllerRecords, OneAutoUpdateEntryInComponentMode) {
  // This instance is shared by the whole process, so it is loaded from this test's fresh root
  // first, and the entry is deleted at the end so that no later test finds it.
  ostrand::AULogXML& log = ostrand::AULogXML::sharedAULogXML();
  ASSERT_EQ(log.loadFromFile(), 1);
  c()._session.params._isComponentMode = true;
  c()._session.params._areaName = "Japan";
  PlistValue item(
      Dict{{"AppName", "Viewer__for__Editor"},
           {"ItemName", "Viewer"},
           {"Copy Destination Folder", "/Applications/Korvid Utilities/Editor.app/Contents/PlugIns"},
           {"ParentInsFolder", "/Applications/Korvid Utilities/Editor.app"},
           {"Version", "2.1"},
           {"InstalledComponent", PlistValue::Array{"/a/Viewer.bundle", "/a/More"}}});
  EXPECT_TRUE(c().records().setAULog(item));
  platform::XmlElement entry = log.getAppLocalNode("Viewer__for__Editor");
  ASSERT_TRUE(entry);
  auto versions = entry.children("Version");
  // The first Version element holds the item's own version; the second is told apart by its Type
  // attribute.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].text(), "2.1");
  EXPECT_EQ(versions[1].attribute("Type"), "Uninstall");
  EXPECT_EQ(entry.firstChild("ZePOnly").attribute("Support"), "Y");
  EXPECT_EQ(entry.firstChild("Region").attribute("Region"), "Japan");
  // One Item element for each of the two paths in InstalledComponent.
  EXPECT_EQ(entry.children("Item").size(), 2u);
  // The second FullPath is the item's ParentInsFolder, so the order of these elements matters.
  EXPECT_EQ(entry.children("FullPath")[1].text(), "/Applications/Korvid Utilities/Editor.app");
  // The item brings no display names, and the entry still gets one for the language "default".
  EXPECT_EQ(entry.firstChild("DisplayNames").firstChild("DisplayName").attribute("Lang"), "default");
  EXPECT_TRUE(log.deleteAppLocal("Viewer__for__Editor"));

  // Apart from the area, the item and the session are the same as in the call that succeeded, so
  // the refusal comes from the empty area.
  c()._session.params._areaName.clear();
  EXPECT_FALSE(c().records().setAULog(item)) << "a missing area is not stored";
  EXPECT_TRUE(log.deleteAppLocal("Viewer__for__Editor"));
}

}  // namespace
}  // namespace recordstest
