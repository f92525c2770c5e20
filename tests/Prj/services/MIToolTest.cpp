#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Prj/services/MITool.h"
#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/foundation/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/workspace/Alias.h"
#include "platform/workspace/FileFlags.h"
#include "platform/workspace/LaunchServices.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::StubTools;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

const std::string kHome = "/Users/tester";
// One path with quotes, markup characters, a space, a semicolon and a shell substitution, so that
// a missing escape for XML or for a shell shows up as a changed argument or entry.
const std::string kAwkward = "/Applications/Korvid \"Q\" & <Co> $(x); y.app";

// A machine in a folder: the root, the home folder, and the tools.
class MIToolTest : public ::testing::Test {
 protected:
  // Plain joining, so the logical path must begin with a slash.
  std::string real(const std::string& logical) const { return root_.path() + logical; }
  // The sender lives in the shared object and would carry over into the next test. Doing this here
  // covers tests that an ASSERT ends early as well.
  void TearDown() override { MITool::sharedMITool().setQuitEventSender(nullptr); }

  // A root of its own: the siblings the quit requests find are the ones
  // running from inside it, never another test's.
  TempDir root_;
  // Reads root_, so it has to be declared after it. The same holds for runtimeSetting_ and
  // runtime_ below.
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
  ScopedEnv home_{"HOME", kHome};
  // Events of its own: a sibling found in a folder other tests share would
  // answer the quit requests these tests expect to go unanswered.
  TempDir runtime_{"ostrand-mitool-", TempDir::Length::Short};
  ScopedEnv runtimeSetting_{"XDG_RUNTIME_DIR", runtime_.path()};
  // The group name that changeGroup hands to chgrp; a test may override it with a setting of its
  // own.
  ScopedEnv group_{"OSTRAND_ADMIN_GROUP", "admin"};
  ScopedEnv table_{"OSTRAND_TOOLS", BUILD_TOOL_TABLE};
  MITool& tool_ = MITool::sharedMITool();
};

// The same machine with recording tools in place of the real ones. A test reads the recorded
// command lines through stubs_.runs(), oldest first, each starting with the tool's path.
class MIToolStubTest : public MIToolTest {
 protected:
  TempDir work_;
  // Built after work_, whose folder it is given.
  StubTools stubs_{work_.path(), RECORD_ARGV};
  ScopedEnv policy_{"OSTRAND_AUTH", "grant"};
};

TEST_F(MIToolStubTest, ToolsReceiveTheirExactArguments) {
  const std::string p = kAwkward;
  tool_.changeGroup(p);
  tool_.changePermission(p);
  // An empty text means that the extraction succeeded; otherwise the text describes the error.
  EXPECT_EQ(tool_.extractFile("/Volumes/Disc/a b;c.zip", "/Applications/x $(y)"), "");
  tool_.registerItemInDock(p);
  auto runs = stubs_.runs();
  ASSERT_EQ(runs.size(), 4u);
  // With -R, the -P keeps chgrp from following links it meets, and "--" ends the options, so a
  // path that starts with a dash is still taken as a path.
  EXPECT_EQ(runs[0], (Strings{"/usr/bin/chgrp", "-R", "-P", "admin", "--", real(p)}));
  EXPECT_EQ(runs[1], (Strings{"/bin/chmod", "-R", "775", "--", real(p)}));
  // Each path arrives as one argument, with its spaces, semicolon and "$(y)" unchanged, which
  // shows that no shell has split or expanded it.
  EXPECT_EQ(runs[2], (Strings{"/usr/bin/ditto", "-x", "-k", "--rsrc", "--", real("/Volumes/Disc/a b;c.zip"),
                              real("/Applications/x $(y)")}));
  // The entry is built from the logical path p, not from real(p) as in the runs above.
  EXPECT_EQ(runs[3], (Strings{"/usr/bin/defaults", "write", "com.apple.dock", "persistent-apps", "-array-add",
                              MITool::dockEntryText(p)}));

  // The optional third argument adds --max-bytes ahead of the "--"; the earlier call without it
  // left the option out.
  EXPECT_EQ(tool_.extractFile("/Volumes/Disc/a.zip", "/Applications/x", 123456), "");
  runs = stubs_.runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[4], (Strings{"/usr/bin/ditto", "-x", "-k", "--rsrc", "--max-bytes", "123456", "--",
                              real("/Volumes/Disc/a.zip"), real("/Applications/x")}));
}

TEST_F(MIToolStubTest, SymbolicLinkIsStartedWithoutWaiting) {
  ScopedEnv slow("RECORD_ARGV_SLEEP_MS", "1500");
  auto start = std::chrono::steady_clock::now();
  tool_.createSymbolicLink("/Library/Docs/Manual.pdf", kHome + "/desktop/Manual; rm");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // Since the call does not wait, the record may appear later; this allows about 2 s, longer than
  // the tool's delay.
  for (int i = 0; i < 200 && stubs_.runs().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(stubs_.runs(), (std::vector<Strings>{{"/bin/ln", "-s", "--", real("/Library/Docs/Manual.pdf"),
                                                  real(kHome + "/desktop/Manual; rm")}}));
}

TEST_F(MIToolStubTest, IconCacheComesFromTheUserCacheFolder) {
  // The tool's answer ends in a newline, which has to be removed before the cache file's name can
  // be added to the folder.
  ScopedEnv out("RECORD_ARGV_STDOUT", "/var/folders/xy/C/\n");
  testsupport::writeText(real("/var/folders/xy/C/com.apple.dock.iconcache"), "cache");
  tool_.removeDockIconCache();
  EXPECT_EQ(stubs_.runs(), (std::vector<Strings>{{"/usr/bin/getconf", "DARWIN_USER_CACHE_DIR"}}));
  EXPECT_FALSE(fs::exists(real("/var/folders/xy/C/com.apple.dock.iconcache")));

  // Forgets the getconf run, so that the empty record below speaks for the second half alone.
  stubs_.clear();
  // With this system version the cache lies in /Library/Caches, with the user's number at the end
  // of its name, and no tool has to be asked for the folder.
  ScopedEnv oldSystem("OSTRAND_SYSTEM_VERSION", "10.4.11");
  std::string old = "/Library/Caches/com.apple.dock.iconcache." + std::to_string(::getuid());
  testsupport::writeText(real(old), "cache");
  tool_.removeDockIconCache();
  EXPECT_TRUE(stubs_.runs().empty());
  EXPECT_FALSE(fs::exists(real(old)));
}

TEST_F(MIToolStubTest, ColourPreferencesFallBackToThePrivilegedCopy) {
  // No /Library/Preferences: the plain copy fails.
  platform::AuthorizationRef auth = nullptr;
  ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, 0, &auth), 0);
  tool_.writeToColorPreferences("com.korvid.Vistaro.ColorManagement.plist", auth);
  auto runs = stubs_.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The source is a temporary path that can't be known beforehand, so the arguments are compared
  // one by one and only the file name of the source is checked.
  ASSERT_EQ(runs[0].size(), 5u);
  EXPECT_EQ(runs[0][0], "/bin/cp");
  EXPECT_EQ(runs[0][1], "-f");
  EXPECT_EQ(runs[0][2], "--");
  EXPECT_EQ(fs::path(runs[0][3]).filename(), "com.korvid.Vistaro.ColorManagement.plist");
  EXPECT_EQ(runs[0][4], real("/Library/Preferences/com.korvid.Vistaro.ColorManagement.plist"));
  EXPECT_FALSE(fs::exists(runs[0][3]));  // the temporary copy is gone again
  platform::AuthorizationFree(auth, platform::kAuthorizationFlagDestroyRights);
}

// A link at the preferences file, even one left dangling, or on the way to
// it, is never written through, with or without privileges.
TEST_F(MIToolStubTest, ColourPreferencesAreNeverWrittenThroughALink) {
  TempDir outside;
  platform::AuthorizationRef auth = nullptr;
  ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, 0, &auth), 0);
  const std::string name = "com.korvid.Vistaro.ColorManagement.plist";
  fs::create_directories(real("/Library/Preferences"));
  // First case: the file itself is a link to something that does not exist yet. An ordinary write
  // would follow it and create "planted" in the outside folder.
  fs::create_symlink(outside / "planted", real("/Library/Preferences/" + name));
  tool_.writeToColorPreferences(name, auth);
  fs::remove(real("/Library/Preferences/" + name));
  // This form of fs::remove throws on a folder that is not empty, so the test would also fail here
  // if the refused write had left something behind.
  fs::remove(real("/Library/Preferences"));
  // Second case: the folder on the way is the link, so an ordinary write would put the file in the
  // outside folder under its proper name.
  fs::create_symlink(outside.path(), real("/Library/Preferences"));
  tool_.writeToColorPreferences(name, auth);
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // No recorded run means that the refusal did not fall back to the privileged copy either.
  EXPECT_TRUE(stubs_.runs().empty());
  platform::AuthorizationFree(auth, platform::kAuthorizationFlagDestroyRights);
}

// A link planted in what the run fixes never hands its target to the fix:
// not as the path fixed, nor inside a folder fixed as a whole.
TEST_F(MIToolTest, GroupAndModeFixesLeaveWhatLinksPointToAlone) {
  // Replaces the fixture's group. The group check below tells something only if this differs from
  // the group the secret file already has.
  ScopedEnv group("OSTRAND_ADMIN_GROUP", "daemon");
  std::string secret = real("/private/secret");
  fs::create_directories(fs::path(secret).parent_path());
  std::ofstream(secret) << "secret";
  // A mode that the 775 of changePermission would visibly alter.
  fs::permissions(secret, static_cast<fs::perms>(0600));
  struct stat before {};
  ASSERT_EQ(::stat(secret.c_str(), &before), 0);
  fs::create_directories(real("/Applications/K/App.app"));
  fs::create_symlink(secret, real("/Applications/K/App.app/planted"));
  fs::create_symlink(secret, real("/Applications/K/Link"));
  // The link as the path itself, then a folder that holds a link, then the folder above both.
  for (const char* path : {"/Applications/K/Link", "/Applications/K/App.app", "/Applications/K"}) {
    tool_.changeGroup(path);
    tool_.changePermission(path);
    struct stat after {};
    ASSERT_EQ(::stat(secret.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(after.st_gid, before.st_gid) << path;
  }
  struct stat app {};
  // Without this check the test would also pass if the fixes did nothing at all.
  ASSERT_EQ(::stat(real("/Applications/K/App.app").c_str(), &app), 0);
  EXPECT_EQ(app.st_mode & 0777, 0775u);  // the folder itself is fixed
}

// A link target that looks like an option is still the target.
TEST_F(MIToolTest, LinkTargetsBeginningWithADashAreNoOptions) {
  std::filesystem::create_directories(real(kHome + "/desktop"));
  // The target is stored as given, with no root put in front, unlike the absolute targets
  // elsewhere. To ln, "-n" would otherwise be an option.
  tool_.createSymbolicLink("-n", kHome + "/desktop/Guide");
  std::error_code ec;
  // The link is made by a tool that nobody waits for, so this polls for about 2 s; the error code
  // form keeps a missing file from throwing.
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(real(kHome + "/desktop/Guide"), ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(std::filesystem::read_symlink(real(kHome + "/desktop/Guide"), ec).string(), "-n");
}

TEST_F(MIToolTest, ColourPreferencesHoldTheExactDictionary) {
  fs::create_directories(real("/Library/Preferences"));
  // No authorization is needed here, because the folder exists and the plain write succeeds.
  tool_.writeToColorPreferences("com.korvid.Vistaro.ColorManagement.plist", nullptr);
  auto written =
      platform::readPlistFile(real("/Library/Preferences/com.korvid.Vistaro.ColorManagement.plist"));
  ASSERT_TRUE(written.ok());
  platform::PlistValue expected;
  expected.set("AdobeRGBICCProfilePath", "file://localhost/Library/Preferences/Vistaro/AdobeRGB1998.icc");
  expected.set("ColorMatching", false);
  expected.set("VSCMPrefVersion", int64_t{16777217});
  expected.set("sRGBICCProfilePath",
               "file://localhost/Library/Preferences/Vistaro/sRGB%20Color%20Space%20Profile.icm");
  // Comparing whole dictionaries also catches an extra key or a value of another type, such as a
  // number in place of the boolean.
  EXPECT_EQ(*written, expected);
}

TEST_F(MIToolTest, DockRegistrationProducesAValidEntryThatIsFoundAgain) {
  // Takes away the pause before a registration; the second one here follows right after the first
  // has changed the Dock's file.
  ScopedEnv fast("OSTRAND_PAUSE_SCALE", "0");
  EXPECT_FALSE(tool_.boolWithDockItem(kAwkward + "/"));
  tool_.registerItemInDock(kAwkward + "/");
  tool_.registerItemInDock("/Applications/Second.app/");
  EXPECT_TRUE(tool_.boolWithDockItem(kAwkward + "/"));
  EXPECT_TRUE(tool_.boolWithDockItem("/Applications/Second.app/"));
  auto dock = platform::readPreferenceDomain("com.apple.dock");
  ASSERT_TRUE(dock.ok()) << dock.error();
  const auto* apps = dock->get("persistent-apps");
  // Two entries show that the second registration was added to the list and did not replace the
  // first.
  ASSERT_TRUE(apps && apps->count() == 2);
  const auto* file = apps->at(0)->get("tile-data")->get("file-data");
  // The path reads back unchanged, quotes, ampersand and angle brackets included, so the entry's
  // text was properly escaped for the plist.
  EXPECT_EQ(file->stringFor("_CFURLString"), kAwkward + "/");
  EXPECT_EQ(file->get("_CFURLStringType")->integer(), 0);
}

TEST_F(MIToolTest, DockMembershipMatchesPlainPathsAndFileURLs) {
  auto entry = [](const std::string& url) {
    platform::PlistValue fileData;
    fileData.set("_CFURLString", url);
    platform::PlistValue tile;
    tile.set("file-data", fileData);
    platform::PlistValue e;
    e.set("tile-data", tile);
    return e;
  };
  platform::PlistValue dock;
  // One plain path, two file URLs with and without a host and a trailing slash, and entries
  // without usable content, among them one that is not a dictionary and has to be passed over.
  dock.set("persistent-apps", platform::PlistValue::Array{entry("/Applications/Plain.app/"),
                                                          entry("file:///Applications/Url%20Space.app/"),
                                                          entry("file://localhost/Applications/Host.app"),
                                                          entry(""), platform::PlistValue("not a dict")});
  fs::create_directories(real(kHome + "/Library/Preferences"));
  ASSERT_TRUE(platform::writePlistFile(real(kHome + "/Library/Preferences/com.apple.dock.plist"), dock).ok());
  struct Case {
    const char* path;
    bool found;
  };
  // A plain entry must match as written, so "Plain.app/" is found and "Plain.app" is not. A URL is
  // decoded first and loses its trailing slash: "Url%20Space.app/" is found as "/Applications/Url
  // Space.app" but not with a slash at the end.
  for (const Case& c :
       {Case{"/Applications/Plain.app/", true}, Case{"/Applications/Plain.app", false},
        Case{"/Applications/Url Space.app", true}, Case{"/Applications/Url Space.app/", false},
        Case{"/Applications/Host.app", true}, Case{"/Applications/Other.app", false}, Case{"", false}}) {
    EXPECT_EQ(tool_.boolWithDockItem(c.path), c.found) << c.path;
  }
}

TEST_F(MIToolTest, DockWaitsUntilItsFileHasSettled) {
  ScopedEnv scale("OSTRAND_PAUSE_SCALE", "0.05");  // 10 s become 0.5 s
  fs::create_directories(real(kHome + "/Library/Preferences"));
  // Writing the file just now is what makes the registration wait, as the pause depends on how
  // recently it changed.
  testsupport::writeText(real(kHome + "/Library/Preferences/com.apple.dock.plist"), "<plist><dict/></plist>");
  auto start = std::chrono::steady_clock::now();
  tool_.registerItemInDock("/Applications/A.app/");
  // Set below the full 0.5 s, since the file was written a little before the clock started.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_TRUE(tool_.boolWithDockItem("/Applications/A.app/"));
}

TEST_F(MIToolTest, ImageCaptureAddsNewApplicationsAndSelectsKnownOnes) {
  using platform::PreferenceHost;
  // With no list stored yet, the call creates one that holds this application alone and also
  // selects it.
  tool_.registerItemInImageCapture("/Applications/Korvid.app");
  auto list =
      platform::preferencesCopyValue(kHotPlugActionArrayKey, kImageCaptureDomain, PreferenceHost::Current);
  ASSERT_TRUE(list && list->array());
  EXPECT_EQ(*list->array(), platform::PlistValue::Array{platform::PlistValue("/Applications/Korvid.app")});
  EXPECT_EQ(
      platform::preferencesCopyValue(kHotPlugActionPathKey, kImageCaptureDomain, PreferenceHost::Current),
      platform::PlistValue("/Applications/Korvid.app"));

  // The application to register is already second in the list, so a repeated or moved entry would
  // show in the comparison below.
  const platform::PlistValue::Array known = {platform::PlistValue("/Applications/Other.app"),
                                             platform::PlistValue("/Applications/Known.app")};
  platform::preferencesSetValue(kHotPlugActionArrayKey, platform::PlistValue(known), kImageCaptureDomain,
                                PreferenceHost::Current);
  // Brings the prepared list to the preferences file before the tool works on it.
  ASSERT_TRUE(platform::preferencesSynchronize(kImageCaptureDomain, PreferenceHost::Current));
  tool_.registerItemInImageCapture("/Applications/Known.app");
  list = platform::preferencesCopyValue(kHotPlugActionArrayKey, kImageCaptureDomain, PreferenceHost::Current);
  // The list keeps its order and length; only the selected path changes.
  EXPECT_EQ(*list->array(), known);
  EXPECT_EQ(
      platform::preferencesCopyValue(kHotPlugActionPathKey, kImageCaptureDomain, PreferenceHost::Current),
      platform::PlistValue("/Applications/Known.app"));
  EXPECT_TRUE(fs::exists(real(platform::preferenceFilePath(kImageCaptureDomain, PreferenceHost::Current))));
}

TEST_F(MIToolTest, FolderSizesCountForksButNeverLinksOrMissingItems) {
  const std::string folder = "/Applications/Sized";
  testsupport::writeText(real(folder + "/a.txt"), std::string(1000, 'a'));
  testsupport::writeText(real(folder + "/sub/b.txt"), std::string(24, 'b'));
  std::string fork(100, 'r');
  // The resource fork is kept as an extended attribute; the "user." prefix is the name space that
  // Linux leaves to ordinary users.
  ASSERT_EQ(
      ::setxattr(real(folder + "/a.txt").c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0),
      0);
  testsupport::writeText(real("/Big/huge.bin"), std::string(50000, 'h'));
  // Following this link would add 50000 bytes to the folder's size.
  fs::create_symlink(real("/Big"), real(folder + "/link to big"));
  fs::create_symlink(real("/Big"), real("/Link"));

  // 1000 bytes of a.txt, 24 of sub/b.txt and 100 of the fork make 1124; the link adds nothing.
  EXPECT_EQ(tool_.folderSizeValue(folder), 1124u);
  EXPECT_EQ(tool_.folderSizeValue(folder + "/a.txt"), 1100u);
  // A link given as the path itself counts as 0 too, not as the size of the folder behind it.
  EXPECT_EQ(tool_.folderSizeValue("/Link"), 0u);
  EXPECT_EQ(tool_.folderSizeValue("/missing"), 0u);
}

TEST_F(MIToolTest, LockedItemsAreListedFolderFirst) {
  const std::string folder = "/Applications/Locked";
  testsupport::writeText(real(folder + "/inner/file"), "x");
  testsupport::writeText(real(folder + "/free"), "x");
  // An item that does not exist counts as not locked.
  EXPECT_TRUE(tool_.isNoLock("/missing"));
  // Skips where the flag can't be set, for want of support or of privileges. The second half of
  // the condition already locks the inner file, which the checks below rely on.
  if (!platform::supportsLockedFlag(real(folder)) ||
      !platform::setLockedFlag(real(folder + "/inner/file"), true))
    GTEST_SKIP() << "this file system or user cannot set the immutable flag";
  ASSERT_TRUE(platform::setLockedFlag(real(folder + "/inner"), true).ok());
  EXPECT_FALSE(tool_.isNoLock(folder + "/inner/file"));
  EXPECT_TRUE(tool_.isNoLock(folder + "/free"));
  EXPECT_FALSE(tool_.isWritable(folder + "/inner/file"));
  // Paths come back logical, without the test's root, and a locked folder stands before the locked
  // items inside it.
  EXPECT_EQ(tool_.lockItemArray(folder), (Strings{folder + "/inner", folder + "/inner/file"}));
  // The locks have to come off again, or the temporary folder could not be deleted.
  for (const char* p : {"/inner", "/inner/file"})
    EXPECT_TRUE(platform::setLockedFlag(real(folder + p), false).ok());
  EXPECT_TRUE(tool_.lockItemArray(folder).empty());
}

TEST_F(MIToolTest, ExtractionReportsTheToolsErrorText) {
  // Starts with the bytes of a zip entry but holds no valid one, so the tool runs and fails on the
  // content.
  testsupport::writeText(real("/Volumes/Disc/broken.zip"), "PK\x03\x04 not really");
  std::string text = tool_.extractFile("/Volumes/Disc/broken.zip", "/Applications/Out");
  // A search from the end limited to position 0 is a test for the beginning of the text.
  EXPECT_EQ(text.rfind("ditto: ", 0), 0u) << text;
  // With no tool table to read, the extraction can't start; that too must give a text, since an
  // empty one would mean success.
  ScopedEnv noTools("OSTRAND_TOOLS", root_.path() + "/none.plist");
  EXPECT_FALSE(tool_.extractFile("/Volumes/Disc/broken.zip", "/Applications/Out").empty());
}

TEST_F(MIToolTest, RegistrationAliasesAndFreeSpace) {
  const std::string app = "/Applications/Korvid.app";
  testsupport::writeText(real(app + "/Contents/Info.plist"),
                         "<plist><dict><key>CFBundleIdentifier</key><string>com.korvid.app</string>"
                         "<key>CFBundleSignature</key><string>KRVD</string></dict></plist>");
  tool_.LSRegister(app);
  // Registering a missing application must not disturb the lookups for the one registered before
  // it.
  tool_.LSRegister("/Applications/Missing.app");
  EXPECT_EQ(platform::applicationForBundleIdentifier("com.korvid.app"), app);
  EXPECT_EQ(platform::applicationForSignature("KRVD"), app);

  auto alias = tool_.dataWithAliasHandle(app);
  ASSERT_TRUE(alias.has_value());
  // The alias data resolves to the logical path again, while a missing item gives no data at all.
  EXPECT_EQ(platform::resolveAliasData(*alias), app);
  EXPECT_FALSE(tool_.dataWithAliasHandle("/Applications/Missing.app").has_value());
  EXPECT_GT(tool_.freeSizeValue(), 0u);
}

TEST_F(MIToolTest, QuitHoldfastEndsARunningSibling) {
  // Inside this machine's root: the siblings other machines run are not ours to end.
  std::string app = real("/Applications/Holdfast.app");
  fs::create_directories(app + "/Contents/MacOS");
  testsupport::writeText(
      app + "/Contents/Info.plist",
      "<plist><dict><key>CFBundleIdentifier</key><string>com.korvid.Trellis.Holdfast</string>"
      "</dict></plist>");
  // The copy of sleep runs from inside the bundle, which is how it is found as the application
  // with that identifier.
  fs::copy_file("/bin/sleep", app + "/Contents/MacOS/Holdfast");
  auto child = platform::spawnProgram(app + "/Contents/MacOS/Holdfast", {"30"}, platform::SpawnOptions{});
  ASSERT_TRUE(child.ok());
  platform::OSStatus status = kProcessNotFound;
  // The new process may not be found at once, so the whole request is repeated up to 20 times
  // until it reports 0.
  for (int i = 0; i < 20 && status != 0; ++i) status = tool_.quitHoldfast();
  EXPECT_EQ(status, 0);
  auto ended = platform::waitForProcess(child->pid);
  ASSERT_TRUE(ended.has_value());
  // The process must have died from SIGTERM; sleep running out by itself would be an ordinary exit
  // and fail here.
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM);
}

// Records each request and reports success only for the one whose number, counted from 1, equals
// succeedOn. With 0 no request succeeds.
class CountingSender : public QuitEventSender {
 public:
  explicit CountingSender(int succeedOn) : succeedOn_(succeedOn) {}
  platform::OSStatus sendQuit(Address kind, const std::string& address) override {
    sends.emplace_back(kind, address);
    // The request has already been added to the list, so the first one counts as 1.
    return static_cast<int>(sends.size()) == succeedOn_ ? 0 : kProcessNotFound;
  }
  std::vector<std::pair<Address, std::string>> sends;

 private:
  int succeedOn_;
};

TEST_F(MIToolTest, QuitHoldfastTriesTenTimesOverAboutASecond) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tool_.quitHoldfast(), kProcessNotFound);  // nothing of that identifier runs
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the tries are spread out in time, and the upper one that they come
  // to an end.
  EXPECT_GE(took, std::chrono::milliseconds(880));
  EXPECT_LT(took, std::chrono::seconds(3));

  auto counting = std::make_shared<CountingSender>(3);
  tool_.setQuitEventSender(counting);
  EXPECT_EQ(tool_.quitHoldfast(), 0);
  // Success on the third request stops the tries, so no fourth is sent.
  ASSERT_EQ(counting->sends.size(), 3u);
  EXPECT_EQ(counting->sends[0].first, QuitEventSender::Address::BundleIdentifier);
  EXPECT_EQ(counting->sends[0].second, "com.korvid.Trellis.Holdfast");

  auto never = std::make_shared<CountingSender>(0);
  tool_.setQuitEventSender(never);
  EXPECT_NE(tool_.quitHoldfast(), 0);
  EXPECT_EQ(never->sends.size(), 10u);
  // The counting sender is still installed and receives this request. It is addressed by
  // signature, not by bundle identifier as for Holdfast.
  tool_.dockReLaunch();
  EXPECT_EQ(never->sends.back(), std::make_pair(QuitEventSender::Address::Signature, std::string("dock")));
}

}  // namespace
