// Updates over an installed system root through the parent installer: the
// image library, the online-service library and the deselected sub-items of
// the old copy survive the deletion of the old application; the components
// are installed from their archives; and the sizes the run computes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"

namespace ostrand::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Rows = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kApps = "/Applications/Korvid Utilities";
const std::string kViewer = std::string(kApps) + "/Viewer.app";
const std::string kEditor = std::string(kApps) + "/Editor.app";
const std::string kOtherRIX = "/Library/Korvid/Shared/RIX.bundle";

// The old Viewer with its image library, online-service library and a
// plug-in the user installed once as a sub-item; Editor without a library.
json installedSystem() {
  return {{kViewer + "/Contents/Info.plist", "old"},
          {kViewer + "/Contents/old-only", "old"},
          {kViewer + "/Contents/Frameworks/RIX.framework/RIX", "old rix"},
          {kViewer + "/Contents/Frameworks/ZEP.framework/ZEP", "old zep"},
          {kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist", "mine"},
          {kOtherRIX + "/x", "another"},
          {kEditor + "/Contents/Info.plist", "editor"}};
}

// Viewer re-installed without its image library, online-service library and
// sub-item: all three are kept.
json viewerUpdate(json extra = json::object()) {
  json item = {{"ItemName", "Viewer"},
               {"numberWithMainAppInstall", "1"},
               {"appExistsAtPath", "true"},
               {"SearchPath", kViewer},
               {"Copy Destination Folder", kApps},
               {"Path", "Items/Viewer.plist"},
               {"DeleteFilesBeforeMainInstall", {kViewer}},
               {"RIX", "/RIX/RIX"},
               {"numberWithRIXInstall", "0"},
               {"arrayWithDeleteRIX", {kViewer + "/Contents/Frameworks/RIX.framework", kOtherRIX}},
               {"NeedRIXBundle", {kViewer, kEditor}},
               {"RIXSearchPath", "/Contents/Frameworks"},
               {"ZEPLibSearchPath", "Contents/Frameworks/ZEP.framework"},
               {"numberWithZEPLibInstall", "0"},
               {"SubItems",
                {{{"SubItem", "SubItems/Extra/Items/Extra.plist"},
                  {"SubItemSearchPath", "Contents/PlugIns/Extra.plugin"}}}},
               {"arrayWithSubItemInstall", {"0"}}};
  item.update(extra);
  return {{"item", item},
          {"archive",
           {{"entries", {{"Viewer.app/Contents/Info.plist", "new"}, {"Viewer.app/Contents/MacOS/", ""}}}}}};
}

json updateDisc(json item) {
  json description = disc({std::move(item)});
  description["installed"] = installedSystem();
  description["archives"] = {{{"description", "SubItems/Extra/Items/Extra.plist"},
                              {"entries", {{"Extra.plugin/Contents/Info.plist", "from the disc"}}}}};
  return description;
}

class SharedComponentsEndToEnd : public ::testing::Test {
 protected:
  std::string text(const std::string& logical) {
    std::ifstream in(machine.real(logical));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& logical) { return fs::exists(machine.real(logical)); }
  void expectNoTemporaryFolders() {
    for (const char* name : {"ZEPLib", "RIX", "SubItems0"})
      EXPECT_FALSE(exists(std::string("/Users/Shared/Install/") + name)) << name;
  }
  json sizesLine() {
    for (const json& line : machine.transcript())
      if (line.value("kind", "") == "sizes") return line;
    return json();
  }
  Machine machine;
};

TEST_F(SharedComponentsEndToEnd, UpdateKeepsWhatItDoesNotReplace) {
  RunOutcome outcome = runWithHub(machine, updateDisc(viewerUpdate()), {}, {});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Updated"}}));
  // The old application is gone, the new one is in place.
  EXPECT_EQ(text(kViewer + "/Contents/Info.plist"), "new");
  EXPECT_FALSE(exists(kViewer + "/Contents/old-only"));
  // Moved aside before the deletion and back inside the new application.
  EXPECT_EQ(text(kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist"), "mine");
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/ZEP.framework/ZEP"), "old zep");
  // The image library into every bundle that needs it, also one that had none.
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/RIX.framework/RIX"), "old rix");
  EXPECT_EQ(text(kEditor + "/Contents/Frameworks/RIX.framework/RIX"), "old rix");
  // The entry in another folder is left alone.
  EXPECT_EQ(text(kOtherRIX + "/x"), "another");
  expectNoTemporaryFolders();
}

TEST_F(SharedComponentsEndToEnd, FirstInstallSetsNothingAside) {
  json item = viewerUpdate();
  item["item"].erase("appExistsAtPath");
  RunOutcome outcome = runWithHub(machine, updateDisc(item), {}, {});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}}));
  EXPECT_EQ(text(kViewer + "/Contents/Info.plist"), "new");
  EXPECT_FALSE(exists(kViewer + "/Contents/PlugIns/Extra.plugin"));
  EXPECT_FALSE(exists(kViewer + "/Contents/Frameworks"));
  EXPECT_FALSE(exists(kEditor + "/Contents/Frameworks"));
  expectNoTemporaryFolders();
}

TEST_F(SharedComponentsEndToEnd, FailingArchiveAfterTheSetAsidePutsEverythingBack) {
  json item = viewerUpdate();
  item["archive"]["broken"] = true;
  RunOutcome outcome = runWithHub(machine, updateDisc(item), {}, {});
  ASSERT_EQ(outcome.outputErrors.size(), 1u);
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Failed"}}));
  EXPECT_EQ(text(kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist"), "mine");
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/ZEP.framework/ZEP"), "old zep");
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/RIX.framework/RIX"), "old rix");
  EXPECT_FALSE(exists(kEditor + "/Contents/Frameworks"));
  expectNoTemporaryFolders();
}

// The new archive ships the plug-in the user kept by deselecting it: the
// kept copy replaces the new one, and nothing stays behind in a temporary
// folder of an item reported as updated.
TEST_F(SharedComponentsEndToEnd, APutBackOverTheNewArchivesCopyKeepsTheUsers) {
  json item = viewerUpdate();
  item["archive"]["entries"]["Viewer.app/Contents/PlugIns/Extra.plugin/Contents/Info.plist"] = "shipped";
  RunOutcome outcome = runWithHub(machine, updateDisc(item), {}, {});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Updated"}}));
  EXPECT_EQ(text(kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist"), "mine");
  expectNoTemporaryFolders();
}

// A temporary folder that an earlier run left and no journal explains may
// be all that is left of a user's component: it is kept under a dated name,
// never mixed into this run's set-aside or deleted with it.
TEST_F(SharedComponentsEndToEnd, LeftoverTemporaryFoldersAreKeptUnderADatedName) {
  for (const char* name : {"RIX", "ZEPLib", "SubItems0"}) {
    Machine m;  // a machine of its own per row
    auto read = [&m](const std::string& logical) {
      std::ifstream in(m.real(logical));
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    json description = updateDisc(viewerUpdate());
    const std::string leftover = std::string("/Users/Shared/Install/") + name;
    description["installed"][leftover + "/Stray.framework/Stray"] = "stray";
    RunOutcome outcome = runWithHub(m, description, {}, {});
    EXPECT_EQ(outcome.status, 0) << name;
    EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Updated"}})) << name;
    EXPECT_EQ(read(kViewer + "/Contents/Frameworks/RIX.framework/RIX"), "old rix") << name;
    EXPECT_EQ(read(kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist"), "mine") << name;
    EXPECT_FALSE(fs::exists(m.real(kEditor + "/Contents/Frameworks/Stray.framework"))) << name;
    EXPECT_FALSE(fs::exists(m.real(kViewer + "/Contents/Frameworks/Stray.framework"))) << name;
    EXPECT_FALSE(fs::exists(m.real(leftover))) << name;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(m.real("/Users/Shared/Install"))) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(std::string(name) + ".leftover-")) kept.push_back(file);
    }
    // Every row is checked, also after one that failed.
    EXPECT_EQ(kept.size(), 1u) << name;
    if (kept.size() == 1) {
      EXPECT_EQ(read("/Users/Shared/Install/" + kept[0] + "/Stray.framework/Stray"), "stray") << name;
    }
  }
}

// A first install of Viewer with all three components from their archives.
json componentsDisc() {
  json item = {{"ItemName", "Viewer"},
               {"numberWithMainAppInstall", "1"},
               {"SearchPath", kViewer},
               {"Copy Destination Folder", kApps},
               {"Path", "Items/Viewer.plist"},
               {"RIX", "/RIX/RIX"},
               {"numberWithRIXInstall", "1"},
               {"NeedRIXBundle", {kViewer, kEditor}},
               {"RIXSearchPath", "/Contents/Frameworks"},
               {"ZEPLib", "Items/ZEPLib.plist"},
               {"numberWithZEPLibInstall", "1"},
               {"ZEPLibSearchPath", "Contents/Frameworks/ZEP.framework"},
               {"Internet Plug-Ins Folder", "/Library/Internet Plug-Ins"},
               {"RecyclePluginsArray", {"Gone.plugin", "Never.plugin"}},
               {"ZEPTask", "Items/ZEPTask.plist"},
               {"numberWithZEPTaskInstall", "1"},
               {"ZEPTaskSearchPath", "Tasks/ZEPTask.app"}};
  json description =
      disc({{{"item", item},
             {"archive",
              {{"entries",
                {{"Viewer.app/Contents/Info.plist", "new"}, {"Viewer.app/Contents/Frameworks/", ""}}}}}}});
  description["installed"] = {{kEditor + "/Contents/Info.plist", "editor"},
                              {"/Library/Internet Plug-Ins/", ""}};
  description["archives"] = {
      {{"description", "RIX/RIX/RIX.plist"}, {"entries", {{"RIX.framework/RIX", "new rix"}}}},
      {{"description", "Items/ZEPLib.plist"},
       {"entries", {{"ZEP.framework/ZEP", "new zep"}, {"Korvid.plugin/Contents/Info.plist", "plug-in"}}}},
      {{"description", "Items/ZEPTask.plist"}, {"entries", {{"ZEPTask.app/Contents/Info.plist", "task"}}}}};
  return description;
}

TEST_F(SharedComponentsEndToEnd, ComponentsAreInstalledFromTheirArchives) {
  json description = componentsDisc();
  RunOutcome outcome = runWithHub(machine, description, {}, {}, "1");
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Installed"}}));
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/RIX.framework/RIX"), "new rix");
  EXPECT_EQ(text(kEditor + "/Contents/Frameworks/RIX.framework/RIX"), "new rix");
  // Names to recycle that do not exist do not stop the plug-ins.
  EXPECT_EQ(text("/Library/Internet Plug-Ins/Korvid.plugin/Contents/Info.plist"), "plug-in");
  EXPECT_EQ(text(kViewer + "/Contents/Frameworks/ZEP.framework/ZEP"), "new zep");
  EXPECT_EQ(text(std::string(kApps) + "/Tasks/ZEPTask.app/Contents/Info.plist"), "task");
  // The unpacking folder goes at the end of the item.
  EXPECT_FALSE(exists(std::string(kApps) + "/ZEPLib"));
}

// The online-service library is unpacked into a folder beside the
// application; a later step of the same item that fails takes it away too,
// as the end of a successful item does.
TEST_F(SharedComponentsEndToEnd, TheUnpackingFolderGoesWhenALaterStepOfTheItemFails) {
  for (const char* broken : {"Items/ZEPTask.plist", "RIX/RIX/RIX.plist"}) {
    Machine m;
    json description = componentsDisc();
    for (json& archive : description["archives"])
      if (archive["description"] == broken) archive["broken"] = true;
    RunOutcome outcome = runWithHub(m, description, {}, {}, "1");
    EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Failed"}})) << broken;
    EXPECT_EQ(outcome.outputErrors.size(), 1u) << broken;
    // The library itself was copied into the application before the failure.
    EXPECT_TRUE(fs::exists(m.real(kViewer + "/Contents/Frameworks/ZEP.framework/ZEP"))) << broken;
    EXPECT_FALSE(fs::exists(m.real(std::string(kApps) + "/ZEPLib"))) << broken;
  }
}

json plainItem(const std::string& name, json extra = json::object()) {
  json item = {{"ItemName", name},
               {"numberWithMainAppInstall", "0"},
               {"SearchPath", std::string(kApps) + "/" + name + ".app"},
               {"Copy Destination Folder", kApps}};
  item.update(extra);
  return {{"item", item}};
}

json subItemEntry(const std::string& name) {
  return {{"SubItem", "Subs/" + name + "/Items/" + name + ".plist"},
          {"SubItemSearchPath", "/Library/Korvid/PlugIns/" + name + ".plugin"}};
}

TEST_F(SharedComponentsEndToEnd, SizesOfEveryKindAreShownAndTooLittleSpaceStopsFirst) {
  json pdf = {{"ItemName", "Guide"},
              {"numberWithMainAppInstall", "1"},
              {"SearchPath", "/Library/Documentation/Korvid/Guide.pdf"},
              {"Size", 3}};
  json pdfUnselected = pdf;
  pdfUnselected["numberWithMainAppInstall"] = "0";
  auto withSubItem = [](const std::string& name) {
    return json{{"SubItems", {subItemEntry(name)}}, {"arrayWithSubItemInstall", {"1"}}};
  };
  json individual = withSubItem("Files");
  individual["arrayWithSubItemData"] = {{"f1.txt"}};
  individual["SubItems"][0]["SubItemSearchPath"] = "/Library/Korvid/Files";
  json reinstalled = {{"appExistsAtPath", "true"},
                      {"numberWithMainAppInstall", "1"},
                      {"SearchPath", kViewer},
                      {"SubItems",
                       {{{"SubItem", "SubItems/Extra/Items/Extra.plist"},
                         {"SubItemSearchPath", "Contents/PlugIns/Extra.plugin"}}}},
                      {"arrayWithSubItemInstall", {"0"}}};
  json description =
      disc({plainItem("Big", {{"RIX", "/RIX/RIX"},
                              {"numberWithRIXInstall", "1"},
                              {"NeedRIXBundle", {kViewer, kEditor, std::string(kApps) + "/Third.app"}},
                              {"RIXSearchPath", "/Contents/Frameworks"}}),
            {{"item", pdf}},
            {{"item", pdfUnselected}},
            plainItem("Empty", withSubItem("Empty")),
            plainItem("Text", withSubItem("Text")),
            plainItem("Number", withSubItem("Number")),
            plainItem("Files", individual),
            plainItem("Viewer", reinstalled),
            plainItem("Nothing")});
  description["installed"] = installedSystem();
  description["archives"] = {
      {{"description", "RIX/RIX/RIX.plist"},
       {"entries", {{"RIX.framework/RIX", "x"}}},
       {"expandedSize", 2000000}},
      {{"description", "SubItems/Extra/Items/Extra.plist"},
       {"entries", {{"Extra.plugin/Contents/Info.plist", "x"}}}},
      {{"description", "Subs/Empty/Items/Empty.plist"}, {"entries", {{"Empty.plugin/a", "12345"}}}},
      {{"description", "Subs/Text/Items/Text.plist"}, {"entries", {{"Text.plugin/a", "12345"}}}},
      {{"description", "Subs/Number/Items/Number.plist"}, {"entries", {{"Number.plugin/a", "12345"}}}},
      {{"description", "Subs/Files/Items/Files.plist"},
       {"entries", {{"f1.txt", "abc"}, {"f2.txt", "defgh"}}},
       {"expandedSize", 100}}};
  description["plists"] = {{"/Volumes/Sample/Subs/Empty/Custom.plist", {{"AdditionalSize", ""}}},
                           {"/Volumes/Sample/Subs/Text/Custom.plist", {{"AdditionalSize", "5000"}}},
                           {"/Volumes/Sample/Subs/Number/Custom.plist", {{"AdditionalSize", 5000}}}};
  RunOutcome outcome = runWithHub(machine, description, {"OK"}, {{"OSTRAND_FREE_SPACE", "11999999"}});
  json sizes = sizesLine();
  ASSERT_TRUE(sizes.is_object());
  std::vector<uint64_t> expected = {6000000, 3145728, 0, 5, 5005, 5005, 103, 4, 0};
  EXPECT_EQ(sizes["items"].get<std::vector<uint64_t>>(), expected);
  uint64_t total = 2 * 1024;
  for (uint64_t s : expected) total += s;
  EXPECT_EQ(sizes["total"].get<uint64_t>(), total);
  // Twice 6,000,000 is more than there is: the first item is not touched.
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["text"],
            "There is not enough free space on the disk to install the software.");
  EXPECT_FALSE(exists(kEditor + "/Contents/Frameworks"));
  EXPECT_FALSE(exists(std::string(kApps) + "/Third.app"));
}

// Every archive whose description declares its expanded size may write that
// size with a margin (a quarter and 1 MiB) and no more: the main archive (as
// the user and again with privileges), the components and the sub-items
// alike. One that expands beyond stops its item with the tool's error.
TEST(ArchiveCaps, ArchivesExpandingBeyondTheirDeclaredSizeAreRefused) {
  const std::string big(1200000, 'z');
  const uint64_t declared = 100;
  const std::string cap = std::to_string(declared + declared / 4 + (1u << 20));
  auto oversized = [&](const std::string& description, const std::string& entry) {
    return json{{"description", description}, {"entries", {{entry, big}}}, {"expandedSize", declared}};
  };
  auto subItems = [](json data) {
    json extra = {{"SubItems", {subItemEntry("Big")}}, {"arrayWithSubItemInstall", {"1"}}};
    if (!data.is_null()) {
      extra["arrayWithSubItemData"] = {data};
      extra["SubItems"][0]["SubItemSearchPath"] = "/Library/Korvid/Files";
    }
    return extra;
  };
  struct Case {
    const char* name;
    json entry;
    json archives;
    std::string left;  // where the oversized file would have gone
  };
  const std::vector<Case> cases = {
      {"main archive",
       {{"item",
         {{"ItemName", "Big"},
          {"numberWithMainAppInstall", "1"},
          {"SearchPath", std::string(kApps) + "/Big.app"},
          {"Copy Destination Folder", kApps},
          {"Path", "Items/Big.plist"}}},
        {"archive", {{"entries", {{"Big.app/big", big}}}, {"expandedSize", declared}}}},
       json::array(),
       std::string(kApps) + "/Big.app/big"},
      {"online-service task",
       plainItem("Big", {{"ZEPTask", "Items/ZEPTask.plist"},
                         {"numberWithZEPTaskInstall", "1"},
                         {"ZEPTaskSearchPath", "Tasks/ZEPTask.app"}}),
       {oversized("Items/ZEPTask.plist", "ZEPTask.app/big")},
       std::string(kApps) + "/Tasks/ZEPTask.app/big"},
      {"online-service library",
       plainItem("Big", {{"ZEPLib", "Items/ZEPLib.plist"},
                         {"numberWithZEPLibInstall", "1"},
                         {"ZEPLibSearchPath", "Contents/Frameworks/ZEP.framework"},
                         {"Internet Plug-Ins Folder", "/Library/Internet Plug-Ins"}}),
       {oversized("Items/ZEPLib.plist", "ZEP.framework/big")},
       std::string(kApps) + "/ZEPLib/ZEP.framework/big"},
      {"image library",
       plainItem("Big", {{"RIX", "/RIX/RIX"},
                         {"numberWithRIXInstall", "1"},
                         {"NeedRIXBundle", {kViewer}},
                         {"RIXSearchPath", "/Contents/Frameworks"}}),
       {oversized("RIX/RIX/RIX.plist", "RIX.framework/big")},
       kViewer + "/Contents/Frameworks/RIX.framework/big"},
      {"sub-item",
       plainItem("Big", subItems(nullptr)),
       {oversized("Subs/Big/Items/Big.plist", "Big.plugin/big")},
       "/Library/Korvid/PlugIns/Big.plugin/big"},
      {"sub-item's single files",
       plainItem("Big", subItems({"big"})),
       {oversized("Subs/Big/Items/Big.plist", "big")},
       "/Library/Korvid/Files/big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    json description = disc({c.entry});
    description["installed"] = {{"/Library/Internet Plug-Ins/", ""}};
    description["archives"] = c.archives;
    RunOutcome outcome = runWithHub(machine, description, {}, {}, "1");
    EXPECT_EQ(outcome.rows, (Rows{{"Big", "Failed"}}));
    ASSERT_EQ(outcome.outputErrors.size(), 1u);
    const std::string detail = outcome.outputErrors[0]["detail"];
    EXPECT_NE(detail.find("contents exceed " + cap + " bytes, extraction stopped"), std::string::npos)
        << detail;
    EXPECT_FALSE(fs::exists(machine.real(c.left)));
  }
}

TEST_F(SharedComponentsEndToEnd, ItemsOfSizeZeroPassTheSpaceCheckAndShowProgress) {
  RunOutcome outcome =
      runWithHub(machine, disc({plainItem("One"), plainItem("Two")}), {}, {{"OSTRAND_FREE_SPACE", "0"}});
  // Neither has anything to install, so the run installed nothing.
  ASSERT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.rows.size(), 2u);
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  json sizes = sizesLine();
  EXPECT_EQ(sizes["items"], json({0, 0}));
  EXPECT_EQ(sizes["total"], 2048);
  // The bars end full, and the transcript says so.
  bool runFull = false;
  for (const json& line : machine.transcript()) {
    if (line.value("kind", "") == "progress" && line["indicator"] == "run" && line["value"] == 100)
      runFull = true;
  }
  EXPECT_TRUE(runFull);
}

// An update killed at a random moment, then the installer started again:
// every component the user kept is back with its bytes, no temporary folder
// or journal is left, the records are whole, and the run succeeds. SIGKILL
// goes to the installer alone (nothing of it runs afterwards); SIGINT to the
// whole process group, as Ctrl-C in a terminal sends it. The setting
// RUN_KILL_COUNT gives the number of trials of each (run hundreds by hand).
class InterruptedUpdate : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedUpdate, TheNextStartLeavesEverythingTheUserKeptInPlace) {
  const int signal = GetParam();
  const char* count = std::getenv("RUN_KILL_COUNT");
  const int trials = count ? std::max(1, std::atoi(count)) : 12;
  std::mt19937 random(std::random_device{}());
  std::map<std::string, int> found;
  // The moments are spread over the time an uninterrupted update takes here
  // from the installer's launch to its end.
  auto measured = std::chrono::milliseconds(1000);
  {
    Machine m;
    makeDiscIn(m, updateDisc(viewerUpdate()));
    PeerProcess hub(executableOf("HUB"),
                    {"--installer", appPath("Ostrand"), "--list", kListPath, "--area", "Europe", "--zep", "0",
                     "--country", "3", "--wait"},
                    runEnvironment(m, {}, {}));
    ASSERT_TRUE(hub.lineWith("launched", std::chrono::seconds(30)));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(hub.wait(std::chrono::seconds(90)), 0);
    measured =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  std::uniform_int_distribution<int> moment(0, static_cast<int>(measured.count() * 11 / 10) + 1);
  for (int trial = 0; trial < trials; ++trial) {
    Machine m;
    auto read = [&m](const std::string& logical) {
      std::ifstream in(m.real(logical));
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    makeDiscIn(m, updateDisc(viewerUpdate()));
    std::vector<std::string> args = {
        "--installer", appPath("Ostrand"), "--list", kListPath, "--area", "Europe", "--zep",
        "0",           "--country",        "3",      "--wait"};
    // A session of its own, so that the signal to the group reaches the
    // parent installer, the installer and its tools, and not this test.
    std::vector<std::string> withSession = {"--", executableOf("HUB")};
    withSession.insert(withSession.end(), args.begin(), args.end());
    PeerProcess hub("/usr/bin/setsid", withSession, runEnvironment(m, {}, {}));
    auto launched = hub.lineWith("launched", std::chrono::seconds(30));
    ASSERT_TRUE(launched) << "trial " << trial;
    const pid_t installer = (*launched)["launched"].get<pid_t>();
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    if (signal == SIGKILL) {
      ::kill(installer, SIGKILL);
    } else {
      ::kill(-hub.pid(), signal);
    }
    platform::discard(hub.wait(std::chrono::seconds(60)), "a killed run has no status worth checking");
    for (int i = 0; i < 600 && ::kill(installer, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(::kill(installer, 0), 0) << "the stopped installer has not ended";

    const bool journal = fs::exists(m.real("/Library/Preferences/com.korvid.ic_run_journal.plist"));
    const bool updated = read(kViewer + "/Contents/Info.plist") == "new";
    found[journal ? "mid-update (journal left)" : updated ? "updated" : "not yet updated"]++;

    // The installer started again: the recovery, then the same update.
    fs::remove(m.dir() / "transcript.jsonl");
    PeerProcess again(executableOf("HUB"), args, runEnvironment(m, {}, {}));
    platform::discard(again.remainingLines(), "read to the end so the hub never blocks on a full pipe");
    ASSERT_EQ(again.wait(std::chrono::seconds(90)), 0) << "trial " << trial;
    RunOutcome outcome = outcomeOf(m);
    const std::string at = "trial " + std::to_string(trial) + ", signal " + std::to_string(signal);
    EXPECT_EQ(outcome.rows, (Rows{{"Viewer", "Updated"}})) << at;
    EXPECT_EQ(read(kViewer + "/Contents/Info.plist"), "new") << at;
    EXPECT_EQ(read(kViewer + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist"), "mine") << at;
    EXPECT_EQ(read(kViewer + "/Contents/Frameworks/ZEP.framework/ZEP"), "old zep") << at;
    EXPECT_EQ(read(kViewer + "/Contents/Frameworks/RIX.framework/RIX"), "old rix") << at;
    EXPECT_EQ(read(kEditor + "/Contents/Frameworks/RIX.framework/RIX"), "old rix") << at;
    EXPECT_EQ(read(kOtherRIX + "/x"), "another") << at;
    EXPECT_FALSE(fs::exists(m.real("/Library/Preferences/com.korvid.ic_run_journal.plist"))) << at;
    for (const auto& entry : fs::directory_iterator(m.real("/Users/Shared/Install"))) {
      const std::string name = entry.path().filename().string();
      for (const char* temporary : {"ZEPLib", "RIX", "SubItems0", "CustomProcess", "SubItemData"})
        EXPECT_FALSE(name.starts_with(temporary)) << at << ": " << name;
    }
    for (const auto& entry : fs::directory_iterator(m.real("/Library/Preferences"))) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".")) << at << ": an unfinished record " << name;
      if (name.ends_with(".plist")) {
        EXPECT_TRUE(platform::readPlistFile(entry.path().string()).ok()) << at << ": " << name;
      }
    }
  }
  std::printf("after %d trials with signal %d:", trials, signal);
  for (const auto& [state, n] : found) std::printf(" %s %d;", state.c_str(), n);
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedUpdate, ::testing::Values(SIGKILL, SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGKILL  ? std::string("kill")
                                  : info.param == SIGINT ? std::string("interrupt_to_the_group")
                                                         : std::string("terminate_to_the_group");
                         });

}  // namespace
}  // namespace ostrand::testing
