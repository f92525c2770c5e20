// Install runs of the controller in this process, on the headless back end,
// with recording system services: for what a test must do at a moment of the
// run (press Stop during an item) or a figure it must set (free space, sizes).
#include <gtest/gtest.h>

#include <filesystem>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/ItemOperations.h"
#include "platform/events/AEDispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RunSupport.h"
#include "tests/support/StubTools.h"

namespace ostrand::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Drives a controller directly and watches it through recording services, so a test can act
// between two steps or set figures that a real disk would not give. This helper describes one
// copied application, and the fixture's run turns a list of them into a disc, starts the
// controller on the main run loop and copies out what the tests compare. Hooks in the services
// call back into the test during an item, where the controller member gives access to the live
// object. Tests that run more than once clear the transcript, recorded calls or installed files
// they would otherwise see again.
json item(const std::string& name, json extra = json::object()) {
  json dict = {{"ItemName", name},
               {"numberWithMainAppInstall", "1"},
               {"SearchPath", "/Applications/Korvid Utilities/" + name + ".app"},
               {"Copy Destination Folder", "/Applications/Korvid Utilities"},
               {"Install Files Folder", "/Files/" + name}};
  dict.update(extra);
  return {{"item", dict}, {"installFiles", {{name + ".app/Contents/Info.plist", "<plist/>"}}}};
}

class RunInProcess : public ::testing::Test {
 protected:
  // The controller shares the environment and main bundle of the test program itself. The
  // variables are therefore overwritten for each test's machine, and the bundle path is pointed at
  // the installer, as it would otherwise be that of the test binary.
  void SetUp() override {
    for (const auto& [k, v] : runEnvironment(machine, {}, {})) setenv(k.c_str(), v.c_str(), 1);
    platform::Bundle::setMainBundlePath(appPath("Ostrand"));
  }
  // Event handling is shared by the whole process, so it is shut down before the next test sets up
  // its own.
  void TearDown() override { platform::AEShutdown(); }

  // Runs the list to its end with these answers; the controller is handed to
  // prepare before the run starts.
  RunOutcome run(const std::vector<json>& items, const std::vector<std::string>& answers,
                 const std::function<void(Controller&)>& prepare = {}) {
    makeDiscIn(machine, disc(items));
    // The application is declared outside the inner block and so outlives the controller that acts
    // as its delegate.
    platform::ui::Application application(std::make_unique<platform::ui::HeadlessBackend>(answers));
    {
      Controller c({"Ostrand"});
      application.setDelegate(&c);
      // Here the session is filled in by hand with the list, root folder and area, values for
      // which a whole run has the parent's command line.
      c._session.params._xmlPath = kListPath;
      c._session.params._rootFolderPath = "/Volumes/Sample";
      c._session.params._areaName = "Europe";
      c._LaunchedByHUB = 1;
      c._observingFinishNotification = true;
      c.setSystemServices(&services);
      // Hooks reach the running controller through this pointer. It holds for the inner block
      // alone and is reset before the controller is destroyed.
      controller = &c;
      if (prepare) prepare(c);
      // The start is queued without waiting and carried out once run() below turns the loop.
      // Waiting here would never end, as nothing is serving the loop yet.
      platform::RunLoop::main().performOnMainThread([&c] { c.beginAppInstall(); }, false);
      application.run();
      results = c._session.results._resultArray;
      // What the install thread left, once it has ended.
      c._session.join();
      // These values are copied while the controller still exists and after the install thread was
      // joined, so that thread can no longer change them.
      authorizationLeft = c.itemOperations().context().authRef;
      closingTextFont = c.lastPanelStrField->fontFamily();
      // The delegate is taken away first, or the application would keep a pointer to a controller
      // that is gone at the end of the block.
      application.setDelegate(nullptr);
      controller = nullptr;
    }
    return outcomeOf(machine);
  }

  // Presses Stop on the main thread, as the user would.
  void pressStop() {
    Controller* c = controller;
    // Passing true makes the caller wait until the button's action has run, so the press is
    // registered before the item goes on.
    platform::RunLoop::main().performOnMainThread([c] { c->copyProgressCancelButtonAction(); }, true);
  }

  Machine machine;
  enginetest::FakeServices services;
  Controller* controller = nullptr;
  // One number for each row that was reached: 1 stands for installed and 3 for failed. After a
  // stop the list is shorter than the rows shown to the user.
  std::vector<int> results;
  platform::AuthorizationRef authorizationLeft = nullptr;
  std::string closingTextFont;
};

TEST_F(RunInProcess, StopDuringItemTwoOfFourAsksAtItemThree) {
  for (const char* answer : {"Cancel", "OK"}) {
    fs::remove(machine.dir() / "transcript.jsonl");
    // The second round must install the same items again, so the applications of the first are
    // removed.
    fs::remove_all(machine.real("/Applications/Korvid Utilities"));
    services.calls.clear();
    bool stopWasEnabledAgain = false;
    // The check for a running application serves as the moment to act. Items two and three name
    // different programs, which tells the hook which of them is under way.
    services.onBootCheck = [&](const std::string& name) {
      if (name == "Probe2") pressStop();
      if (name == "Probe3") stopWasEnabledAgain = controller->isProgreeeStopButtonEnabled();
    };
    RunOutcome outcome = run({item("One"), item("Two", {{"QuitAppBeforeInstall", {"Probe2"}}}),
                              item("Three", {{"QuitAppBeforeInstall", {"Probe3"}}}), item("Four")},
                             {answer});
    ASSERT_EQ(outcome.dialogs.size(), 1u) << answer;
    EXPECT_EQ(outcome.dialogs[0]["text"], "Do you want to stop the installation?");
    // Stop is pressed during item two, which is still finished. The question comes before item
    // three: Cancel carries on through all four and enables the button again, while OK leaves two
    // results and two rows reading "Not installed".
    if (std::string(answer) == "Cancel") {
      EXPECT_TRUE(stopWasEnabledAgain);
      EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1}));
    } else {
      EXPECT_EQ(results, (std::vector<int>{1, 1}));
      EXPECT_EQ(outcome.rows, (Rows{{"One", "Installed"},
                                    {"Two", "Installed"},
                                    {"Three", "Not installed"},
                                    {"Four", "Not installed"}}));
      EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Three.app")));
    }
  }
}

TEST_F(RunInProcess, ListOfOneItemCannotBeStopped) {
  // It starts as true so that the test fails if the hook never runs. Pressing the disabled button
  // must have no effect either.
  bool enabledDuringTheItem = true;
  services.onBootCheck = [&](const std::string&) {
    enabledDuringTheItem = controller->isProgreeeStopButtonEnabled();
    pressStop();
  };
  RunOutcome outcome = run({item("Only", {{"QuitAppBeforeInstall", {"Probe"}}})}, {});
  EXPECT_FALSE(enabledDuringTheItem);
  EXPECT_TRUE(outcome.dialogs.empty());
  EXPECT_EQ(results, (std::vector<int>{1}));
}

TEST_F(RunInProcess, TooLittleFreeSpaceStopsBeforeTheItemIsTouched) {
  // 100 MiB are free, and twice an item's size has to fit. Small needs 2 MiB and passes; Large
  // needs 120 MiB and does not, although its own 60 MiB and even the sum of 62 would fit.
  services.freeSpace = 100u << 20;
  RunOutcome outcome = run({item("Small"), item("Large"), item("After")}, {}, [](Controller& c) {
    c._session.params._calcSumSize = [](const platform::PlistValue::Array& items) {
      RunSizes sizes;
      for (const auto& i : items)
        sizes.items.push_back(i.stringFor("ItemName") == "Large" ? 60u << 20 : 1u << 20);
      sizes.sum = 62u << 20;
      return sizes;
    };
  });
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["text"],
            "There is not enough free space on the disk to install the software.");
  // The list ends after Small. Large was refused before it had a result, and After was not tried.
  EXPECT_EQ(results, (std::vector<int>{1}));
  // The closing text of a stopped run is in the installer's font.
  EXPECT_EQ(closingTextFont, "DejaVu Sans");
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Large.app")));
  // The recorded calls show more than the missing application does: not even a read of the item's
  // folder on the disc was asked for.
  for (const std::string& call : services.calls)
    EXPECT_EQ(call.find("/Files/Large"), std::string::npos) << call;
}

// Twice a size of 2^63 or a little more is past 64 bits: it must not wrap
// round to a size that fits.
TEST_F(RunInProcess, HugeSizesNeverPassTheFreeSpaceCheck) {
  // Doubled in 64 bits, the first value would become 0 and the second 2 MiB, both of which fit
  // into 100 MiB. The third is the largest value there is.
  for (uint64_t huge : {uint64_t{1} << 63, (uint64_t{1} << 63) + (1u << 20), ~uint64_t{0}}) {
    SCOPED_TRACE(huge);
    fs::remove(machine.dir() / "transcript.jsonl");
    services.freeSpace = 100u << 20;
    RunOutcome outcome = run({item("Huge")}, {}, [huge](Controller& c) {
      c._session.params._calcSumSize = [huge](const platform::PlistValue::Array& items) {
        RunSizes sizes;
        for (size_t i = 0; i < items.size(); ++i) sizes.items.push_back(huge);
        sizes.sum = huge;
        return sizes;
      };
    });
    ASSERT_EQ(outcome.dialogs.size(), 1u);
    EXPECT_EQ(outcome.dialogs[0]["text"],
              "There is not enough free space on the disk to install the software.");
    EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Huge.app")));
  }
}

TEST_F(RunInProcess, SubordinateFailingForSpaceTurnsItsRowIntoFailed) {
  services.freeSpace = 10u << 20;
  run({item("Main"), item("Part", {{"parentSignature", {"KvMn"}}})}, {}, [](Controller& c) {
    c._session.params._calcSumSize = [](const platform::PlistValue::Array& items) {
      RunSizes sizes;
      // Main is given no size and passes, while Part with 20 MiB cannot fit into 10. The
      // subordinate item has no row of its own, so its failure replaces the result of Main and a
      // single 3 remains.
      for (const auto& i : items) sizes.items.push_back(i.get("parentSignature") ? 20u << 20 : 0);
      return sizes;
    };
  });
  EXPECT_EQ(results, (std::vector<int>{3}));
}

TEST_F(RunInProcess, TwoRunningApplicationsAreAskedAboutInTurn) {
  // The number says how many checks still find the program running. Viewer is asked about twice
  // and Editor once, and the second program comes up only after the first has gone.
  services.runningApps = {{"Viewer", 2}, {"Editor", 1}};
  RunOutcome outcome =
      run({item("Suite", {{"QuitAppBeforeInstall", {"Viewer", "Editor"}}})}, {"Retry", "Retry", "Retry"});
  std::vector<std::string> asked;
  for (const json& d : outcome.dialogs) asked.push_back(d["text"]);
  EXPECT_EQ(asked, (std::vector<std::string>{"Please quit “Viewer” before the installation continues.",
                                             "Please quit “Viewer” before the installation continues.",
                                             "Please quit “Editor” before the installation continues."}));
  EXPECT_EQ(results, (std::vector<int>{1}));
}

TEST_F(RunInProcess, EmptyNamesFromTheDiscNeverNameTheDestinationForDeletion) {
  // This neighbour in the destination folder would be lost if a deletion were aimed at the folder
  // and not at something inside it.
  machine.write("/Applications/Korvid Utilities/Other.app/keep", "another application");
  run({item("Viewer", {{"numberWithZEPTaskInstall", "1"},
                       {"numberWithZEPLibInstall", "1"},
                       {"ZEPLib", ""},
                       {"ZEPLibSearchPath", ".."}})},
      {}, [](Controller& c) { c._session.params._ZEP_INSTALL = 1; });
  EXPECT_EQ(results, (std::vector<int>{1}));
  EXPECT_TRUE(fs::exists(machine.real("/Applications/Korvid Utilities/Other.app/keep")));
  for (const std::string& call : services.calls) {
    // An empty name joined to a folder gives the folder itself, and ".." gives its parent. The
    // comparison is with the exact paths, so removing something beneath them stays allowed.
    EXPECT_NE(call, "remove /Applications/Korvid Utilities") << call;
    EXPECT_NE(call, "remove /Applications") << call;
  }
}

TEST_F(RunInProcess, WholeArchiveSubItemRescuedByThePrivilegedExtractionShowsNothing) {
  const std::string archive = "/Volumes/Sample/SubItems/Filter/Data/Filter.dat";
  // The ordinary extraction of this archive fails with the given text, so the item can succeed
  // only by way of the privileged one.
  services.extractErrors[archive] = "ditto: Couldn't write";
  services.archiveEntries[archive] = {"Filter.plugin"};
  RunOutcome outcome = run({item("Viewer", {{"SubItems",
                                             {{{"SubItem", "/SubItems/Filter/Data/Filter.plist"},
                                               {"SubItemSearchPath", "Contents/PlugIns/Filter.plugin"}}}},
                                            {"arrayWithSubItemInstall", {"1"}}})},
                           {});
  EXPECT_EQ(results, (std::vector<int>{1}));
  EXPECT_TRUE(outcome.outputErrors.empty());
  EXPECT_TRUE(outcome.dialogs.empty());
  // There must be exactly one such call. Its target is the folder that holds the plug-in, because
  // the archive brings Filter.plugin along as its own top entry.
  EXPECT_EQ(services.callsStartingWith("extract-privileged " + archive),
            (std::vector<std::string>{"extract-privileged " + archive +
                                      " -> /Applications/Korvid Utilities/Viewer.app/Contents/PlugIns"}));
  EXPECT_TRUE(
      fs::exists(machine.real("/Applications/Korvid Utilities/Viewer.app/Contents/PlugIns/Filter.plugin")));
}

TEST_F(RunInProcess, PutBackThatCannotMoveKeepsTheTemporaryFolder) {
  const std::string app = "/Applications/Korvid Utilities/Viewer.app";
  machine.write(app + "/Contents/PlugIns/Extra.plugin/Contents/Info.plist", "mine");
  // The sub-item's archive is put on the disc here, ahead of run, which makes its own disc for the
  // list on the same machine. The two contents differ, so the user's plug-in can be told from the
  // disc's.
  makeDiscIn(machine, {{"disc", "/Volumes/Sample"},
                       {"list", "/Users/Shared/Descriptions/List.plist"},
                       {"archives",
                        {{{"description", "SubItems/Extra/Items/Extra.plist"},
                          {"entries", {{"Extra.plugin/Contents/Info.plist", "from the disc"}}}}}}});
  // Moves into the new application's PlugIns folder fail. The plug-in can then be set aside before
  // the old application is deleted, but not put back afterwards.
  services.moveFailsInto = {app + "/Contents/PlugIns"};
  RunOutcome outcome = run({item("Viewer", {{"appExistsAtPath", "true"},
                                            {"DeleteFilesBeforeMainInstall", {app}},
                                            {"SubItems",
                                             {{{"SubItem", "SubItems/Extra/Items/Extra.plist"},
                                               {"SubItemSearchPath", "Contents/PlugIns/Extra.plugin"}}}},
                                            {"arrayWithSubItemInstall", {"0"}}})},
                           {});
  // Never reported as updated with the user's plug-in left behind: the item
  // fails, and the dialog says where the plug-in is.
  EXPECT_EQ(results, (std::vector<int>{3}));
  ASSERT_EQ(outcome.outputErrors.size(), 1u);
  EXPECT_NE(outcome.outputErrors[0].dump().find("/Users/Shared/Install/SubItems0"), std::string::npos)
      << outcome.outputErrors[0].dump();
  // The new application is in place without the plug-in, which is still in the temporary folder.
  // Deleting that folder now would destroy the user's last copy.
  EXPECT_TRUE(fs::exists(machine.real(app + "/Contents/Info.plist")));
  EXPECT_FALSE(fs::exists(machine.real(app + "/Contents/PlugIns/Extra.plugin")));
  EXPECT_TRUE(fs::exists(machine.real("/Users/Shared/Install/SubItems0/Extra.plugin/Contents/Info.plist")));
}

// A leftover temporary folder is moved aside beneath the root: a link
// swapped in for the list's folder once the run has started is not
// followed, so nothing at its target is renamed, and the item does not go
// on with its set-aside.
TEST_F(RunInProcess, ALeftoverIsNotMovedAsideThroughALinkSwappedIn) {
  const std::string app = "/Applications/Korvid Utilities/Viewer.app";
  machine.write(app + "/Contents/Frameworks/ZEP.framework/ZEP", "user's library");
  // This is the leftover that a run finds where it wants to set aside the library, and which it
  // has to move out of the way first.
  machine.write("/Users/Shared/Install/ZEPLib/Stray.framework/Stray", "stray");
  const fs::path sentinel = machine.dir() / "outside";
  services.onBootCheck = [&](const std::string&) {
    // The folder doubles as a flag: once it exists the swap has been made, and later calls of the
    // hook do nothing.
    if (fs::exists(sentinel)) return;
    fs::create_directories(sentinel);
    fs::rename(machine.real("/Users/Shared/Install"), sentinel / "Install");
    fs::create_symlink(sentinel / "Install", machine.real("/Users/Shared/Install"));
  };
  RunOutcome outcome = run({item("Viewer", {{"appExistsAtPath", "true"},
                                            {"QuitAppBeforeInstall", {"Viewer"}},
                                            {"DeleteFilesBeforeMainInstall", {app}},
                                            {"ZEPLibSearchPath", "Contents/Frameworks/ZEP.framework"},
                                            {"numberWithZEPLibInstall", "0"}})},
                           {"OK"});
  // Without this the checks below could pass merely because the hook was never called and no link
  // was made.
  ASSERT_TRUE(fs::exists(sentinel));
  EXPECT_TRUE(fs::exists(sentinel / "Install/ZEPLib/Stray.framework/Stray"));
  // A leftover moved aside gets a name that begins with "ZEPLib.". One of those in here would mean
  // that the rename had gone through the link.
  for (const auto& entry : fs::directory_iterator(sentinel / "Install"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ZEPLib.")) << entry.path();
  EXPECT_NE(outcome.rows, (Rows{{"Viewer", "Updated"}}));
  EXPECT_EQ(readText(machine.real(app + "/Contents/Frameworks/ZEP.framework/ZEP")), "user's library");
}

TEST_F(RunInProcess, AnItemWithoutAFilesFolderCopiesNothingFromTheDisc) {
  // A missing entry and an empty one are both tried, since either could make the source path come
  // down to the top of the disc.
  for (json folder : {json(nullptr), json("")}) {
    services.calls.clear();
    fs::remove_all(machine.real("/Applications/Korvid Utilities"));
    json viewer = item("Viewer");
    viewer.erase("installFiles");
    if (folder.is_null()) {
      viewer["item"].erase("Install Files Folder");
    } else {
      viewer["item"]["Install Files Folder"] = folder;
    }
    run({viewer}, {});
    EXPECT_EQ(results, (std::vector<int>{1})) << folder;
    // The space after the path matters: it matches a copy whose source is the disc itself and not
    // one from a folder beneath it.
    EXPECT_TRUE(services.callsStartingWith("copy /Volumes/Sample ").empty()) << folder;
    // Files and disc.plist lie at the top of the disc, so they would turn up in the destination if
    // the whole disc had been copied.
    EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Files"))) << folder;
    EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/disc.plist"))) << folder;
  }
}

json pdfItem(const std::string& shortcut) {
  return {{"item",
           {{"ItemName", "Guide"},
            {"numberWithMainAppInstall", "1"},
            {"SearchPath", "/Library/Documentation/Korvid/Guide.pdf"},
            {"PDFPath", "/Volumes/Sample/Manuals/Guide.pdf"},
            {"ShortcutName", {{"English", shortcut}}}}},
          {"pdf", "Guide"}};
}

TEST_F(RunInProcess, AShortcutNameIsOneEntryOfTheDesktop) {
  fs::create_directories(machine.real("/Library/Documentation/Korvid"));
  struct Case {
    std::string name;
    bool linked;
  };
  // A name with a slash would lead out of the desktop or into a subfolder, and ".", ".." and the
  // empty name stand for folders rather than a new entry. None of these may reach the link call.
  for (const Case& k : {Case{"Guide Manual", true}, Case{"../../../../x", false},
                        Case{"Manuals/Guide", false}, Case{"..", false}, Case{".", false}, Case{"", false}}) {
    services.calls.clear();
    // The document of the case before is removed, so that each name is tried on a new
    // installation.
    fs::remove(machine.real("/Library/Documentation/Korvid/Guide.pdf"));
    run({pdfItem(k.name)}, {});
    auto links = services.callsStartingWith("ln ");
    if (k.linked) {
      EXPECT_EQ(links, (std::vector<std::string>{
                           "ln /Library/Documentation/Korvid/Guide.pdf /Users/tester/desktop/Guide Manual"}));
    } else {
      EXPECT_TRUE(links.empty()) << k.name << ": " << (links.empty() ? "" : links[0]);
    }
  }
}

TEST_F(RunInProcess, TheFreedAuthorizationLeavesNoCopyBehind) {
  run({item("Viewer")}, {});
  EXPECT_EQ(results, (std::vector<int>{1}));
  // The reference was read from the item operations after the thread's end. A value other than
  // null would be a pointer to an authorization that has already been freed.
  EXPECT_EQ(authorizationLeft, nullptr);
}

}  // namespace
}  // namespace ostrand::testing
