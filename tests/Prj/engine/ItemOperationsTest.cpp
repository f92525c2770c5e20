/*
 * Runs the installation steps (making folders, fixing permissions, recycling, copying, extracting,
 * placing folders and deleting) against fake services over the fixture's file tree. The fake logs
 * calls as lines of text, so the tests check the order of operations in services.calls as well as
 * the files left behind. Sets such as userCannotRemove and privilegedNoEffect decide whether the
 * attempt as the user fails and whether the privileged one then helps. These settings, the log and
 * the context last for a whole test, so later steps in a test build on earlier ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Prj/engine/ItemOperations.h"
#include "platform/foundation/FileIO.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RootFixture.h"

namespace {

using platform::PlistValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Dict = PlistValue::Dict;
using Array = PlistValue::Array;

class ItemOperationsTest : public enginetest::RootFixture {
 protected:
  // The disc root is put in front of the item's disc paths, so "/Files/Viewer" is read from
  // /Volumes/D/Files/Viewer. The "%@" in the format is where the archive's file name goes.
  ItemOperationsTest() : ops(services) {
    ops.context().discRoot = "/Volumes/D";
    ops.context().localizedReadMeName = "Lisez-moi.rtf";
    ops.context().dittoDetailFormat = "Could not extract %@.";
    // Captures the fixture and collects what would be displayed, so tests can count the messages.
    ops.context().showOutputError = [this](const PlistValue& info) { shown.push_back(info); };
  }
  // Points into the fixture's own member, so it is valid only while the test runs.
  const platform::AuthorizationRights* rights() const { return &admin.set; }
  static constexpr platform::AuthorizationFlags kFlags = ostrand::kInstallAuthorizationFlags;

  // Declared ahead of ops because ops is constructed from it, and members are initialized in
  // declaration order.
  enginetest::FakeServices services;
  ostrand::ItemOperations ops;
  ostrand::AdminRights admin;
  // Shared by all calls within one test; the fixture does not reset it between them.
  ostrand::OperationCodes codes;
  std::vector<PlistValue> shown;
};

// The suffix goes after the extension and counts up until a name is free: Manual.pdf and
// Manual.pdf_1 are taken, so the file becomes Manual.pdf_2.
TEST_F(ItemOperationsTest, RecycleFileTakesTheFirstFreeSuffixedName) {
  write("/Users/tester/.Trash/Manual.pdf", "old");
  write("/Users/tester/.Trash/Manual.pdf_1", "older");
  write("/Library/Docs/Manual.pdf", "new");
  ASSERT_TRUE(ops.recycleFile("/Library/Docs/Manual.pdf", "/Users/tester/.Trash", nullptr, rights(), kFlags));
  // Compares the whole log, so the rights must be requested before the privileged move, and
  // nothing else may happen.
  EXPECT_THAT(
      services.calls,
      ElementsAre("rights 19 admin", "exe 6 /Library/Docs/Manual.pdf /Users/tester/.Trash/Manual.pdf_2"));
  EXPECT_TRUE(exists("/Users/tester/.Trash/Manual.pdf_2"));
  services.grantRights = false;
  write("/Library/Docs/Other.pdf", "x");
  EXPECT_FALSE(ops.recycleFile("/Library/Docs/Other.pdf", "/Users/tester/.Trash", nullptr, rights(), kFlags));
  // The one entry is the move from above: once rights are refused, no privileged command may run.
  EXPECT_THAT(services.callsStartingWith("exe"), ::testing::SizeIs(1));
}

TEST_F(ItemOperationsTest, CreateDirectoryMakesEveryLevel) {
  // Makes /Applications exist, so exactly three levels are missing below it.
  write("/Applications/.keep", "");
  ASSERT_TRUE(ops.createDirectoryAtPathReflexively("/Applications/Korvid Utilities/Sub/Deep", nullptr,
                                                   rights(), kFlags, &codes));
  // Parents come before children, since a folder can only be made inside one that exists. The user
  // manages every level, so no privileged command is expected.
  EXPECT_THAT(
      services.callsStartingWith("mkdir"),
      ElementsAre("mkdir /Applications/Korvid Utilities 509", "mkdir /Applications/Korvid Utilities/Sub 509",
                  "mkdir /Applications/Korvid Utilities/Sub/Deep 509"));
  EXPECT_TRUE(exists("/Applications/Korvid Utilities/Sub/Deep"));
  EXPECT_THAT(services.callsStartingWith("exe"), IsEmpty());
}

// Each level is tried as the user first and then with privileges. A rescue by the privileged
// command leaves the error at 0; only when both attempts fail is it 4.
TEST_F(ItemOperationsTest, CreateDirectoryFallsBackToPrivilegesAndReportsFour) {
  write("/Library/.keep", "");
  // Both levels are listed because the fallback is decided for each one separately, which gives
  // two privileged commands.
  services.userCannotCreate = {"/Library/A", "/Library/A/B"};
  ASSERT_TRUE(ops.createDirectoryAtPathReflexively("/Library/A/B", nullptr, rights(), kFlags, &codes));
  EXPECT_THAT(services.callsStartingWith("exe"), ElementsAre("exe 8 /Library/A", "exe 8 /Library/A/B"));
  EXPECT_EQ(ostrand::number(codes.error), 0);

  services.privilegedNoEffect = {"/Library/C"};
  services.userCannotCreate.insert("/Library/C");
  // The walk fails at /Library/C, so D inside it is not made either.
  EXPECT_FALSE(ops.createDirectoryAtPathReflexively("/Library/C/D", nullptr, rights(), kFlags, &codes));
  EXPECT_EQ(ostrand::number(codes.error), 4);
  EXPECT_FALSE(exists("/Library/C/D"));
}

// A lock is removed with one command, and missing write permission takes two. Under the updater
// the missing permission is left alone unless component mode is on as well. A symbolic link is
// also left alone, yet the call succeeds, because changing permissions through it would alter a
// file elsewhere.
TEST_F(ItemOperationsTest, CheckAndModifyAuthorization) {
  struct Case {
    const char* name;
    bool locked, unwritable, deltaflow, component, grant;
    bool ok;
    std::vector<std::string> exe;
    bool link = false;  // "/x" is a symbolic link to a file elsewhere
  } cases[] = {
      {"nothing to fix", false, false, false, false, true, true, {}},
      {"locked", true, false, false, false, true, true, {"exe 0 /x"}},
      {"unwritable", false, true, false, false, true, true, {"exe 2 /x", "exe 3 /x"}},
      {"unwritable under the updater", false, true, true, false, true, true, {}},
      {"unwritable in component mode", false, true, true, true, true, true, {"exe 2 /x", "exe 3 /x"}},
      {"locked, rights refused", true, false, false, false, false, false, {}},
      {"unwritable link", false, true, false, false, true, true, {}, true},
  };
  // Target of the link case, outside the path being fixed.
  write("/elsewhere/secret", "not the installer's");
  for (const Case& c : cases) {
    // The log is compared per case, so lines of earlier cases must go first.
    services.calls.clear();
    // Removes the link itself, not its target, and is no error when nothing is there. A leftover
    // entry would make create_symlink throw. In the other cases /x does not exist on disk; its
    // state comes from the fake's sets.
    std::filesystem::remove(real("/x"));
    if (c.link) std::filesystem::create_symlink(real("/elsewhere/secret"), real("/x"));
    services.locked = c.locked ? std::set<std::string>{"/x"} : std::set<std::string>{};
    services.unwritable = c.unwritable ? std::set<std::string>{"/x"} : std::set<std::string>{};
    services.grantRights = c.grant;
    ops.context().launchedByDeltaflow = c.deltaflow;
    ops.context().componentMode = c.component;
    // An EXPECT, so that one failing case does not hide the ones after it.
    EXPECT_EQ(ops.checkAndModifyAuthorization("/x", nullptr, rights(), kFlags), c.ok) << c.name;
    EXPECT_EQ(services.callsStartingWith("exe"), c.exe) << c.name;
  }
}

// The result is 0 when all is recycled, 1 when a lock cannot be removed and 2 when the move fails.
// Only the locked file gets a privileged command, and both names go to the workspace in one
// request.
TEST_F(ItemOperationsTest, ForceRecycleFiles) {
  write("/Lib/a", "1");
  write("/Lib/b", "2");
  services.locked = {"/Lib/a"};
  EXPECT_EQ(ops.forceRecycleFiles({"a", "b"}, "/Lib", nullptr, rights(), kFlags), 0);
  EXPECT_THAT(services.callsStartingWith("recycle"), ElementsAre("recycle /Lib [a b]"));
  EXPECT_THAT(services.callsStartingWith("exe"), ElementsAre("exe 0 /Lib/a"));

  // The workspace fails, and the privileged move changes nothing: 2.
  write("/Lib/c", "3");
  services.workspaceFails = true;
  services.privilegedNoEffect = {"/Lib/c"};
  EXPECT_EQ(ops.forceRecycleFiles({"c"}, "/Lib", nullptr, rights(), kFlags), 2);
  services.privilegedNoEffect.clear();
  EXPECT_FALSE(exists("/Users/tester/.local/share/Trash/info/c.trashinfo"));  // given up with the move
  // The workspace still fails here, so this success comes from the privileged move. It can use the
  // plain name "c" because the failed attempt left no record behind to occupy it.
  EXPECT_EQ(ops.forceRecycleFiles({"c"}, "/Lib", nullptr, rights(), kFlags), 0);
  EXPECT_TRUE(exists("/Users/tester/.local/share/Trash/files/c"));

  // A lock that cannot be fixed: 1.
  services.locked = {"/Lib/d"};
  services.grantRights = false;
  // The workspace is still set to fail, yet the result is 1 and not 2: the lock is dealt with
  // before any move is tried.
  EXPECT_EQ(ops.forceRecycleFiles({"d"}, "/Lib", nullptr, rights(), kFlags), 1);
}

// The privileged fallback moves into the same freedesktop.org Trash as the
// workspace, with its record, on a machine that has no ".Trash" at all.
TEST_F(ItemOperationsTest, PrivilegedRecycleFillsTheHomeTrashWithItsRecord) {
  std::filesystem::remove_all(real("/Users/tester/.Trash"));
  write("/Lib/Guide.pdf", "new");
  // A name is free only if neither a file nor a record uses it. Guide.pdf is taken by a file and
  // Guide.pdf_1 by a record alone, so both the moved file and its new record must use Guide.pdf_2.
  write("/Users/tester/.local/share/Trash/files/Guide.pdf", "in the Trash before");
  write("/Users/tester/.local/share/Trash/info/Guide.pdf_1.trashinfo", "a record without its file");
  services.workspaceFails = true;
  ASSERT_EQ(ops.forceRecycleFiles({"Guide.pdf"}, "/Lib", nullptr, rights(), kFlags), 0);
  EXPECT_THAT(services.callsStartingWith("exe 6"),
              ElementsAre("exe 6 /Lib/Guide.pdf /Users/tester/.local/share/Trash/files/Guide.pdf_2"));
  EXPECT_FALSE(exists("/Lib/Guide.pdf"));
  auto info = platform::readTextFile(real("/Users/tester/.local/share/Trash/info/Guide.pdf_2.trashinfo"));
  ASSERT_TRUE(info.ok());
  // Path holds the original location without the suffix, which is what a restore needs. The
  // comparison ends at the date because its value changes with every run.
  EXPECT_THAT(*info, ::testing::StartsWith("[Trash Info]\nPath=/Lib/Guide.pdf\nDeletionDate="));
  EXPECT_FALSE(exists("/Users/tester/.Trash"));
}

// An entry of the same name at the destination is removed before the copy. Merging App.app would
// leave "old" beside "new" inside the bundle.
TEST_F(ItemOperationsTest, InstallNotCompressItemReplacesWholeEntriesAndSkipsDSStore) {
  write("/Volumes/D/Files/.DS_Store", "finder");
  write("/Volumes/D/Files/App.app/new", "new");
  write("/Volumes/D/Files/Skip.txt", "x");
  write("/Applications/K/App.app/old", "old");
  ASSERT_TRUE(
      ops.installNotCompressItem("/Volumes/D/Files", "/Applications/K", {"Skip.txt"}, rights(), kFlags));
  EXPECT_TRUE(exists("/Applications/K/App.app/new"));
  EXPECT_FALSE(exists("/Applications/K/App.app/old"));
  EXPECT_FALSE(exists("/Applications/K/.DS_Store"));
  EXPECT_FALSE(exists("/Applications/K/Skip.txt"));
  // The skipped names are filtered out beforehand, so the copy request names App.app alone.
  EXPECT_THAT(services.callsStartingWith("copy"),
              ElementsAre("copy /Volumes/D/Files -> /Applications/K [App.app]"));

  // An entry neither the user nor the privileged delete can remove stops the copy.
  services.userCannotRemove = {"/Applications/K/App.app"};
  services.privilegedNoEffect = {"/Applications/K/App.app"};
  // App.app is present from the copy above, so there is something to remove. Both failures are
  // needed: with only the user's delete failing, the privileged one would step in.
  EXPECT_FALSE(ops.installNotCompressItem("/Volumes/D/Files", "/Applications/K", {}, rights(), kFlags));
}

// A selected item that the tests below adjust by overriding single keys. Its files come from
// /Volumes/D/Files/Viewer, and its archive is Items/Viewer.dat on the disc, derived from "Path" by
// swapping the extension.
PlistValue mainItem() {
  return PlistValue(Dict{{"ItemName", "Viewer"},
                         {"numberWithMainAppInstall", "1"},
                         {"SearchPath", "/Applications/K/Viewer.app"},
                         {"Copy Destination Folder", "/Applications/K"},
                         {"Install Files Folder", "/Files/Viewer"},
                         {"Path", "Items/Viewer.plist"}});
}

// Plain files are copied and the archive is extracted into the same folder. The group is then
// changed only for entries that were not there before the install.
TEST_F(ItemOperationsTest, InstallMainCopiesExtractsAndOpensOnlyNewEntries) {
  write("/Volumes/D/Files/Viewer/ReadMe.txt", "read me");
  write("/Volumes/D/Files/Viewer/Old.txt", "again");
  write("/Volumes/D/Items/Viewer.plist", "<plist/>");
  // Present beforehand, so it gets no group change even though the disc brings it again.
  write("/Applications/K/Old.txt", "before");
  // The entries that the fake creates when this archive is extracted.
  services.archiveEntries["/Volumes/D/Items/Viewer.dat"] = {"Viewer.app"};
  PlistValue item = mainItem();
  // The file named after "Yes" is copied one level up, from /Applications/K to /Applications. The
  // original is not removed on the spot but added to deleteList for a later step.
  item.set("ReadMeMoveUpper", PlistValue(Array{"Yes", "ReadMe.txt"}));
  item.set("RestartAfterMainInstall", "true");
  ostrand::PathList deleteList;
  int result = 0;
  ASSERT_TRUE(ops.installMain(item, "/Users/Shared/list.plist", &deleteList, nullptr, rights(), kFlags,
                              &result, &codes));
  // 1 means the item was installed; an unselected item leaves 0 with the same successful return.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(codes.restart);
  EXPECT_TRUE(exists("/Applications/K/Viewer.app"));
  EXPECT_THAT(services.callsStartingWith("extract"),
              ElementsAre("extract /Volumes/D/Items/Viewer.dat -> /Applications/K"));
  EXPECT_THAT(services.callsStartingWith("chgrp"),
              ElementsAre("chgrp /Applications/K/ReadMe.txt", "chgrp /Applications/K/Viewer.app"));
  EXPECT_THAT(services.callsStartingWith("copy"),
              ElementsAre("copy /Volumes/D/Files/Viewer -> /Applications/K [Old.txt ReadMe.txt]",
                          "copy /Applications/K -> /Applications [ReadMe.txt]"));
  EXPECT_THAT(deleteList, ElementsAre("/Applications/K/ReadMe.txt"));
}

// The description's declared size, with a margin, caps what the archive may
// write, as the user and with privileges alike; without one the tool's own
// default applies.
TEST_F(ItemOperationsTest, ExtractionIsCappedByTheDeclaredExpandedSize) {
  write("/Volumes/D/Files/Viewer/x", "x");
  const std::string archive = "/Volumes/D/Items/Viewer.dat";
  services.archiveEntries[archive] = {"Viewer.app"};
  // In the first case the margin is 1000000, a quarter of the declared size, plus 1 MiB, which
  // makes a cap of 6048576 bytes. In the second no size is declared, and 0 is passed on.
  const std::pair<const char*, uint64_t> cases[] = {
      {"<plist><dict><key>itemInformation</key><dict><key>expandedSize</key><integer>4000000</integer>"
       "</dict></dict></plist>",
       4000000 + 1000000 + (1u << 20)},
      {"<plist/>", 0},
  };
  for (const auto& [description, cap] : cases) {
    write("/Volumes/D/Items/Viewer.plist", description);
    // The succeeding pass has to come first, because the error set for the failing pass stays
    // until it is cleared after this loop.
    for (bool userFails : {false, true}) {
      if (userFails) services.extractErrors[archive] = "ditto: Permission denied\n";
      // Drops the entry of an earlier pass, so its presence below shows whether this pass
      // extracted with privileges.
      services.privilegedExtractCaps.erase(archive);
      int result = 0;
      ASSERT_TRUE(ops.installMain(mainItem(), "", nullptr, nullptr, rights(), kFlags, &result, &codes));
      EXPECT_EQ(services.extractCaps[archive], cap) << description;
      // Asks with count, since reading through operator[] would itself create the entry.
      EXPECT_EQ(services.privilegedExtractCaps.count(archive), userFails ? 1u : 0u);
      if (userFails) {
        EXPECT_EQ(services.privilegedExtractCaps[archive], cap) << description;
      }
    }
    // The next description starts with a pass in which the user's extraction must work again.
    services.extractErrors.clear();
  }
}

// The number 1 is not the string "1", so the item is not selected. That is no failure: the call
// returns true, with result 0 and not a single service call.
TEST_F(ItemOperationsTest, InstallMainDoesNothingUnlessSelected) {
  PlistValue item = mainItem();
  item.set("numberWithMainAppInstall", 1);
  int result = 0;
  ASSERT_TRUE(ops.installMain(item, "", nullptr, nullptr, rights(), kFlags, &result, &codes));
  EXPECT_EQ(result, 0);
  EXPECT_THAT(services.calls, IsEmpty());
}

// Both the user's and the privileged extraction fail, so the reason becomes 7 and one message is
// shown. It names the archive without its folder and carries the tool's output unchanged.
TEST_F(ItemOperationsTest, ExtractionFailureShowsTheOutputAndSetsSeven) {
  write("/Volumes/D/Files/Viewer/x", "x");
  write("/Volumes/D/Items/Viewer.plist", "<plist/>");
  services.extractErrors["/Volumes/D/Items/Viewer.dat"] = "ditto: Couldn't read PKZip signature\n";
  services.privilegedExtractionWorks = false;
  int result = 0;
  EXPECT_FALSE(ops.installMain(mainItem(), "", nullptr, nullptr, rights(), kFlags, &result, &codes));
  EXPECT_EQ(ostrand::number(codes.reason), 7);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].stringFor("message"), "Could not extract Viewer.dat.");
  EXPECT_EQ(shown[0].stringFor("outputError"), "ditto: Couldn't read PKZip signature\n");

  // A pre-installation run shows nothing; the privileged extraction rescues a user failure.
  ops.context().isACCInstall = true;
  EXPECT_FALSE(ops.installMain(mainItem(), "", nullptr, nullptr, rights(), kFlags, &result, &codes));
  // Still the single message from the first run.
  EXPECT_EQ(shown.size(), 1u);
  services.privilegedExtractionWorks = true;
  // The user's extraction error is still set, so only the privileged one can have made this
  // succeed.
  EXPECT_TRUE(ops.installMain(mainItem(), "", nullptr, nullptr, rights(), kFlags, &result, &codes));
}

// Wraps one entry as the item's only disposition. The entry is taken by value, so a caller can
// pass the same named one again.
PlistValue dispositionItem(PlistValue entry) {
  PlistValue item = mainItem();
  item.set("Disposition", PlistValue(Dict{{"0", std::move(entry)}}));
  return item;
}

// An absent source folder is not an error. The destination is still created, but nothing is copied
// and nothing is scheduled for deletion.
TEST_F(ItemOperationsTest, DispositionOfAMissingFolderOnlyMakesTheDestination) {
  ostrand::PathList deleteList;
  PlistValue item = dispositionItem(PlistValue(
      Dict{{"FolderName", "Presets"}, {"Destination", "/Library/Presets"}, {"NewFileOperation", "Copy"}}));
  ASSERT_TRUE(ops.doDisposition(item, &deleteList, nullptr, rights(), kFlags, "Europe", "en", &codes));
  EXPECT_TRUE(exists("/Library/Presets"));
  EXPECT_THAT(deleteList, IsEmpty());
  EXPECT_THAT(services.callsStartingWith("copy"), IsEmpty());
}

// Old files with the same name must be recycled before the copy; afterwards the new a.preset would
// be the one to go. Only a.preset is recycled, as b.preset has no older version. A copy leaves the
// source behind, so its folder is scheduled for deletion.
TEST_F(ItemOperationsTest, DispositionCopiesRecyclesAndSchedulesTheFolder) {
  write("/Applications/K/Presets/a.preset", "new a");
  write("/Applications/K/Presets/b.preset", "b");
  write("/Library/Presets/a.preset", "old a");
  ostrand::PathList deleteList;
  PlistValue item = dispositionItem(PlistValue(Dict{{"FolderName", "Presets"},
                                                    {"Destination", "/Library/Presets"},
                                                    {"OldFileOperation", "Recycle"},
                                                    {"NewFileOperation", "Copy"},
                                                    {"WriteToColorPreferences", "true"}}));
  ASSERT_TRUE(ops.doDisposition(item, &deleteList, nullptr, rights(), kFlags, "Europe", "en", &codes));
  EXPECT_THAT(services.callsStartingWith("recycle"), ElementsAre("recycle /Library/Presets [a.preset]"));
  EXPECT_THAT(services.callsStartingWith("colorprefs"),
              ElementsAre("colorprefs com.korvid.Vistaro.ColorManagement.plist"));
  EXPECT_EQ(platform::readTextFile(real("/Library/Presets/a.preset")).value(), "new a");
  EXPECT_TRUE(exists("/Users/tester/.Trash/a.preset"));
  EXPECT_TRUE(exists("/Library/Presets/b.preset"));
  EXPECT_THAT(deleteList, ElementsAre("/Applications/K/Presets"));

  // Nothing old at the destination: the workspace is still asked, with no names.
  services.calls.clear();
  // The source folder still exists, because the run above only scheduled it.
  write("/Applications/K/Presets/c.preset", "c");
  ASSERT_TRUE(ops.doDisposition(
      dispositionItem(PlistValue(Dict{
          {"FolderName", "Presets"}, {"Destination", "/Library/Other"}, {"OldFileOperation", "Recycle"}})),
      &deleteList, nullptr, rights(), kFlags, "Europe", "en", &codes));
  EXPECT_THAT(services.callsStartingWith("recycle"), ElementsAre("recycle /Library/Other []"));
}

// The region passed in picks the subfolder, and its contents go to the destination. With the
// switch at 0 nothing is moved, but the folder is still scheduled for deletion, so the unused
// links do not stay installed. In both runs the whole "ZEP URL" folder is listed, not the region's
// subfolder.
TEST_F(ItemOperationsTest, ZepUrlDispositionFollowsTheOnlineServiceSwitch) {
  write("/Applications/K/ZEP URL/Europe/link.webloc", "url");
  PlistValue entry(Dict{{"FolderName", "ZEP URL"},
                        {"ZEP URL", PlistValue(Dict{{"Europe", "Europe"}})},
                        {"Destination", "/Library/Links"},
                        {"NewFileOperation", "Move"}});
  ostrand::PathList deleteList;
  ops.context().zepInstall = 0;
  ASSERT_TRUE(ops.doDisposition(dispositionItem(entry), &deleteList, nullptr, rights(), kFlags, "Europe",
                                "en", &codes));
  EXPECT_THAT(deleteList, ElementsAre("/Applications/K/ZEP URL"));
  EXPECT_FALSE(exists("/Library/Links"));

  // Emptied so that the check below sees this run alone. The link is still in place to be moved,
  // since the first run touched no files.
  deleteList.clear();
  ops.context().zepInstall = 1;
  ASSERT_TRUE(ops.doDisposition(dispositionItem(entry), &deleteList, nullptr, rights(), kFlags, "Europe",
                                "en", &codes));
  EXPECT_TRUE(exists("/Library/Links/link.webloc"));
  EXPECT_THAT(deleteList, ElementsAre("/Applications/K/ZEP URL"));
}

// The folder must be a single plain name inside the copy destination. An empty name, "." or "../K"
// would mean /Applications/K itself, and moving that would carry off the installed files. Such
// entries are skipped, and the call still succeeds.
TEST_F(ItemOperationsTest, DispositionWithoutAFolderInsideTheDestinationIsPassedOver) {
  write("/Applications/K/keep.txt", "installed");
  // Exists on disk, so "Presets/Sub" is refused for its form and not because the folder is
  // missing.
  write("/Applications/K/Presets/Sub/x.preset", "a folder one level down");
  for (const char* folder : {"", ".", "..", "../K", "Presets/Sub", "/Applications/K"}) {
    ostrand::PathList deleteList;
    PlistValue item = dispositionItem(PlistValue(
        Dict{{"FolderName", folder}, {"Destination", "/Library/Elsewhere"}, {"NewFileOperation", "Move"}}));
    ASSERT_TRUE(ops.doDisposition(item, &deleteList, nullptr, rights(), kFlags, "Europe", "en", &codes));
    EXPECT_THAT(deleteList, IsEmpty()) << folder;
  }
  EXPECT_TRUE(exists("/Applications/K/keep.txt"));
  EXPECT_THAT(services.callsStartingWith("move"), IsEmpty());
}

// Follows the lists from the item to the disk: reading them, making the parent folders writable,
// then deleting. A ReadMe.rtf entry is replaced by the localized name from the context, while
// other paths stay as written.
TEST_F(ItemOperationsTest, DeleteLists) {
  PlistValue item = mainItem();
  item.set("DeleteFilesBeforeInstall",
           PlistValue(Array{"/Applications/K/ReadMe.rtf", "/Applications/K/Old.app"}));
  item.set("DeleteFilesBeforeMainInstall", PlistValue(Array{"/Library/X"}));
  EXPECT_THAT(ops.getDeleteFilesBeforeInstall(item),
              ElementsAre("/Applications/K/Lisez-moi.rtf", "/Applications/K/Old.app"));
  EXPECT_THAT(ops.getDeleteFilesBeforeMainInstall(item), ElementsAre("/Library/X"));
  // Neither list applies to an item that is not selected, even though both keys are still set.
  item.set("numberWithMainAppInstall", "0");
  EXPECT_THAT(ops.getDeleteFilesBeforeInstall(item), IsEmpty());
  EXPECT_THAT(ops.getDeleteFilesBeforeMainInstall(item), IsEmpty());

  write("/Lib/a", "a");
  write("/Lib/b", "b");
  // From 10.7 on the folders are left as they are.
  services.unwritable = {"/Lib"};
  EXPECT_TRUE(ops.checkAndModifyAuthorizationInDelList({"/Lib/a"}, rights(), kFlags, &codes));
  EXPECT_THAT(services.callsStartingWith("exe"), IsEmpty());
  // This value lies below 10.7, so the unwritable folder is now fixed. Both paths lie in /Lib, yet
  // its two commands run only once.
  services.version = 0x1068;
  EXPECT_TRUE(ops.checkAndModifyAuthorizationInDelList({"/Lib/a", "/Lib/missing"}, rights(), kFlags, &codes));
  EXPECT_THAT(services.callsStartingWith("exe"), ElementsAre("exe 2 /Lib", "exe 3 /Lib"));

  // The user's delete fails for a alone, so a is the only one removed with privileges. The path
  // that does not exist is passed over and does not stop the deletion of b after it.
  services.userCannotRemove = {"/Lib/a"};
  ASSERT_TRUE(
      ops.deleteFileOrFolderInDelList({"/Lib/a", "/Lib/missing", "/Lib/b"}, rights(), kFlags, &codes));
  EXPECT_THAT(services.callsStartingWith("exe 4"), ElementsAre("exe 4 /Lib/a"));
  EXPECT_FALSE(exists("/Lib/a"));
  EXPECT_FALSE(exists("/Lib/b"));

  write("/Lib/c", "c");
  services.userCannotRemove = {"/Lib/c"};
  services.privilegedNoEffect = {"/Lib/c"};
  // Neither delete works on c, which fails the call with error 3.
  EXPECT_FALSE(ops.deleteFileOrFolderInDelList({"/Lib/c"}, rights(), kFlags, &codes));
  EXPECT_EQ(ostrand::number(codes.error), 3);
}

// Registration follows the order of the array. The number 3 is not a path and is skipped without
// ending the run, so B.app is still registered.
TEST_F(ItemOperationsTest, LaunchServicesRegistrationInOrder) {
  PlistValue item(
      Dict{{"LSRegisterApp", PlistValue(Array{"/Applications/A.app", 3, "/Applications/B.app"})}});
  ops.checkAndRegistLaunchService(item);
  EXPECT_THAT(services.calls,
              ElementsAre("lsregister /Applications/A.app", "lsregister /Applications/B.app"));
}

}  // namespace
