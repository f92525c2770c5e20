/*
 * Checks the shared MIGetInfo object on version strings, file dates, path joining, localized
 * names, the launching process and running applications. Several tests loop over a table and print
 * the failing input in the message. The file tests set OSTRAND_ROOT and HOME, so that a logical
 * path such as "/old" lands in a temporary folder. The object outlives each test, so a test that
 * installs a string lookup or a process source puts nullptr back at its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "Prj/services/MIGetInfo.h"
#include "platform/auth/Spawn.h"
#include "platform/foundation/Discard.h"
#include "platform/workspace/Applications.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

MIGetInfo& info() { return MIGetInfo::sharedMIGetInfo(); }

TEST(MIGetInfoVersions, ComparisonTable) {
  struct Case {
    const char* a;
    const char* b;
    // 1 when a is the newer version, -1 when b is, 0 when they count as equal.
    int expected;
  };
  // Figures compare as numbers, not as text, so 1.10 is above 1.9. A figure that is absent counts
  // as 0, which makes 1.2 equal to 1.2.0, and a fifth figure is ignored. Text after the leading
  // digits is dropped: 2.0b3 reads as 2.0 and 1.x as 1.0.
  for (const Case& c :
       {Case{"1.2", "1.2.0", 0}, Case{"1.10", "1.9", 1}, Case{"1.9", "1.10", -1}, Case{"2.0b3", "2.0", 0},
        Case{"1.2.3.4.5", "1.2.3.4", 0}, Case{"10.4.11", "10.4.2", 1}, Case{"", "0.0", 0},
        Case{" 3", "2.9.9.9", 1}, Case{"-1", "0", -1}, Case{"1.x", "1.0", 0}, Case{"2.1.0.1", "2.1", 1}}) {
    EXPECT_EQ(info().numberWithCompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(MIGetInfoVersions, FiguresReadLeadingIntegers) {
  struct Case {
    const char* version;
    // Counted from 1; the table's 0 and 5 lie outside the four figures and give 0.
    int figure;
    int32_t expected;
  };
  // A number too large for 32 bits is held at INT32_MAX instead of wrapping. An empty figure still
  // takes its place: in "1..3" figure 2 is 0 and figure 3 is 3.
  for (const Case& c :
       {Case{"10.4.11.2", 1, 10}, Case{"10.4.11.2", 4, 2}, Case{"2.1", 3, 0}, Case{"2.1", 0, 0},
        Case{"2.1", 5, 0}, Case{"2.0b3", 2, 0}, Case{"7b.3", 1, 7}, Case{" +5.1", 1, 5},
        Case{"99999999999.1", 1, INT32_MAX}, Case{"1..3", 2, 0}, Case{"1..3", 3, 3}}) {
    EXPECT_EQ(info().numberWithCFBundleVersion(c.version, c.figure), c.expected)
        << c.version << " #" << c.figure;
  }
}

class MIGetInfoFiles : public ::testing::Test {
 protected:
  std::string real(const std::string& logical) const { return root_.path() + logical; }
  // Dates the item itself: with AT_SYMLINK_NOFOLLOW a link gets the time and its target keeps its
  // own. The item must already exist.
  void touch(const std::string& logical, int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, real(logical).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Has to stand before rootSetting_, whose initializer reads its path; members are built in the
  // order they are declared.
  TempDir root_;
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
  ScopedEnv home_{"HOME", "/Users/tester"};
};

TEST_F(MIGetInfoFiles, ModificationDates) {
  testsupport::writeText(real("/old"), "o");
  testsupport::writeText(real("/new"), "n");
  touch("/old", 1000000000);
  touch("/new", 1100000000);
  // The link holds the real path, because the system follows it without knowing about the test's
  // root.
  fs::create_symlink(real("/old"), real("/link to old"));
  touch("/link to old", 1200000000);  // the link itself is newest
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  // An existing file counts as newer than a missing one, while equal dates and two missing files
  // give false. The last row shows that links are not followed: the link's own 1200000000 beats
  // the 1100000000 of /new, but its target's 1000000000 would not.
  for (const Case& c : {Case{"/new", "/old", true}, Case{"/old", "/new", false}, Case{"/old", "/old", false},
                        Case{"/old", "/missing", true}, Case{"/missing", "/old", false},
                        Case{"/missing", "/missing", false}, Case{"/link to old", "/new", true}}) {
    EXPECT_EQ(info().compareModificationDate(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST_F(MIGetInfoFiles, RelativePaths) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  };
  // An absolute path comes back untouched, even with ".." in it, while a relative one is joined to
  // the base and tidied. Four steps up from a base three folders deep stop at the root, giving
  // "/up".
  for (const Case& c : {Case{"/Volumes/Disc/Mac", "../Common/x.plist", "/Volumes/Disc/Common/x.plist"},
                        Case{"/Volumes/Disc/Mac", "/var/a/../b", "/var/a/../b"},
                        Case{"/Volumes/Disc/Mac", "~/Library/x", "/Users/tester/Library/x"},
                        Case{"/Volumes/Disc/Mac", "./sub//y/", "/Volumes/Disc/Mac/sub/y"},
                        Case{"/Volumes/Disc/Mac/", "../../../../up", "/up"}}) {
    EXPECT_EQ(info().absolutePathFromCurrentPath(c.base, c.path), c.expected) << c.path;
  }
}

TEST(MIGetInfoNames, DisplayNamesPreferTheIsoCodeThenTheOldCodeThenItemName) {
  // Answers "ja" for the ISO code's key and "Japanese" for whatever else is asked.
  info().setStringLookup(
      [](std::string_view key) { return std::string(key == "ISOLangCode" ? "ja" : "Japanese"); });
  // A nullopt leaves its key out of the dictionary altogether, while ItemName is there in each
  // case as the last resort.
  auto item = [](std::optional<platform::PlistValue> display, std::optional<platform::PlistValue> localized) {
    platform::PlistValue dict;
    dict.set("ItemName", "Plain Name");
    if (display) dict.set("DisplayName", *display);
    if (localized) dict.set("LocalizedName", *localized);
    return dict;
  };
  platform::PlistValue isoNames;
  isoNames.set("ja", "Iso Name");
  isoNames.set("en", "English Name");
  platform::PlistValue enOnly;
  enOnly.set("en", "English Name");
  platform::PlistValue oldNames;
  oldNames.set("Japanese", "Old Name");

  EXPECT_EQ(info().localizedDisplayNameFromAppInfoDict(item(isoNames, oldNames)), "Iso Name");
  // DisplayName holds no "ja", so the search moves on to LocalizedName; its English entry is not
  // taken as a substitute.
  EXPECT_EQ(info().localizedDisplayNameFromAppInfoDict(item(enOnly, oldNames)), "Old Name");
  EXPECT_EQ(info().localizedDisplayNameFromAppInfoDict(item(enOnly, std::nullopt)), "Plain Name");
  EXPECT_EQ(info().localizedDisplayNameFromAppInfoDict(item(std::nullopt, enOnly)), "Plain Name");
  // Called directly, either dictionary may be null, and there is no ItemName to fall back on, so a
  // miss gives nullopt.
  EXPECT_EQ(info().localizedStringWithNewDict(nullptr, &oldNames), "Old Name");
  EXPECT_EQ(info().localizedStringWithNewDict(&enOnly, nullptr), std::nullopt);
  info().setStringLookup(nullptr);
}

// Fixed answers in place of the system's process list; failLauncher makes the launcher lookup fail
// from then on.
class FakeProcesses : public ProcessInformation {
 public:
  std::optional<ProcessSerialNumber> currentProcess() override { return ProcessSerialNumber{0, 500}; }
  std::optional<ProcessSerialNumber> launcherOf(const ProcessSerialNumber&) override {
    if (failLauncher) return std::nullopt;
    return ProcessSerialNumber{0, 42};
  }
  std::optional<std::string> creatorOf(const ProcessSerialNumber&) override { return std::string("TRMc"); }
  bool failLauncher = false;
};

TEST(MIGetInfoLauncher, SignatureIsQuotedAndTheSerialNumberKept) {
  auto fake = std::make_shared<FakeProcesses>();
  info().setProcessInformation(fake);
  EXPECT_EQ(info().signatureOfKickstand(), "'TRMc'");
  EXPECT_EQ(info().processNumberOfKickstand(), (ProcessSerialNumber{0, 42}));
  // The object shares the fake, so this switch takes effect without installing it again.
  fake->failLauncher = true;
  EXPECT_EQ(info().signatureOfKickstand(), std::nullopt);
  EXPECT_EQ(info().processNumberOfKickstand(), (ProcessSerialNumber{0, 42}));  // unchanged

  // The real one: our parent is no application bundle.
  info().setProcessInformation(nullptr);
  EXPECT_EQ(info().signatureOfKickstand(), "'\?\?\?\?'");
  EXPECT_EQ(info().processNumberOfKickstand().lowLongOfPSN, static_cast<uint32_t>(::getppid()));
}

TEST(MIGetInfoApplications, RunningApplicationsMatchCaseSensitively) {
  TempDir dir;
  std::string app = dir / "Preview.app";
  fs::create_directories(app + "/Contents/MacOS");
  testsupport::writeText(
      app + "/Contents/Info.plist",
      "<plist><dict><key>CFBundleIdentifier</key><string>com.example.preview</string></dict></plist>");
  // A copy of sleep inside the bundle gives a process that runs from the application's folder and
  // ends by itself after 30 seconds.
  fs::copy_file("/bin/sleep", app + "/Contents/MacOS/Preview");
  auto child = platform::spawnProgram(app + "/Contents/MacOS/Preview", {"30"}, platform::SpawnOptions{});
  ASSERT_TRUE(child.ok());
  bool seen = false;
  // The new process may not be listed at once, so this asks up to 200 times, 10 ms apart.
  for (int i = 0; i < 200 && !(seen = info().isAlreadyBooted("Preview")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(info().isAlreadyBooted("preview"));
  EXPECT_TRUE(info().isAlreadyBooted("com.example.preview", platform::kApplicationBundleIdentifierKey));
  EXPECT_TRUE(info().isAlreadyBooted(app, platform::kApplicationPathKey));
  EXPECT_TRUE(info().isAlreadyBooted(std::to_string(child->pid), platform::kApplicationProcessIdentifierKey));
  ::kill(child->pid, SIGKILL);
  // Must come before the last check: kill only sends the signal, and the process could still be
  // listed until it has been waited for.
  platform::discard(platform::waitForProcess(child->pid), "killed on purpose; this reaps it");
  EXPECT_FALSE(info().isAlreadyBooted("Preview"));
}

}  // namespace
