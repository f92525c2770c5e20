/*
 * Exercises the platform's file and application services on temporary folders. In the
 * WorkspaceTest fixture OSTRAND_ROOT names such a folder, so calls take logical paths such as
 * "/src" while the checks look at the real files through real(). The tests of applications mostly
 * set the root to "/" instead, because they start real processes from bundles in a temporary
 * folder and compare full paths. Those processes are copies of the sleep program, and most of them
 * are ended or awaited and then reaped before their test finishes.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/auth/Spawn.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/workspace/Alias.h"
#include "platform/workspace/Applications.h"
#include "platform/workspace/FileManager.h"
#include "platform/workspace/FileOperations.h"
#include "platform/workspace/Forks.h"
#include "platform/workspace/Icons.h"
#include "platform/workspace/TreeWalk.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class WorkspaceTest : public ::testing::Test {
 protected:
  // Plain joining of strings, so the logical path has to begin with a slash.
  std::string real(const std::string& logical) const { return root_.path() + logical; }
  TempDir root_;
  // Built from root_ and so declared after it. It is also destroyed first, which ends the setting
  // while the folder still exists.
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
};

TEST_F(WorkspaceTest, CopyMergesFoldersAndReplacesFilesWithTheirAttributes) {
  testsupport::writeText(real("/src/App.app/Contents/new"), "new");
  testsupport::writeText(real("/src/App.app/Contents/same"), "fresh");
  testsupport::writeText(real("/src/readme"), "r");
  // The value is two bytes long, which is the length getxattr has to report for the copy below.
  ASSERT_EQ(::setxattr(real("/src/readme").c_str(), "user.com.apple.FinderInfo", "fi", 2, 0), 0);
  fs::create_symlink("readme", real("/src/link"));
  testsupport::writeText(real("/dst/App.app/Contents/old"), "old");
  testsupport::writeText(real("/dst/App.app/Contents/same"), "stale");

  ASSERT_TRUE(workspaceCopy("/src", "/dst", {"App.app", "readme", "link"}));
  EXPECT_EQ(testsupport::readText(real("/dst/App.app/Contents/new")), "new");
  EXPECT_EQ(testsupport::readText(real("/dst/App.app/Contents/same")), "fresh");
  // The file that exists only in the destination is still there: a folder is merged into the one
  // of the same name, not put in its place.
  EXPECT_EQ(testsupport::readText(real("/dst/App.app/Contents/old")), "old");
  char value[8] = {};
  EXPECT_EQ(::getxattr(real("/dst/readme").c_str(), "user.com.apple.FinderInfo", value, sizeof value), 2);
  EXPECT_EQ(fs::read_symlink(real("/dst/link")), "readme");
  EXPECT_TRUE(fs::exists(real("/src/readme")));

  EXPECT_FALSE(workspaceCopy("/src", "/dst", {"missing"}));
  // The path leads to a file that exists, so the refusal comes from the name itself: an item must
  // lie directly in the source folder's reach, not be climbed to.
  EXPECT_FALSE(workspaceCopy("/src", "/dst", {"../src/readme"}));
}

// A copied link stays only when it leads inside what is copied; the copy
// never writes through a link in the destination.
TEST_F(WorkspaceTest, CopyLeavesOutLinksLeadingOutAndNeverWritesThroughOne) {
  TempDir outside;
  outside.write("victim", "keep");
  testsupport::writeText(real("/src/App.app/Contents/Info.plist"), "app");
  struct Case {
    const char* name;  // below /src
    std::string target;
    bool kept;
  };
  // Targets count from the link's own folder, here mostly /src/App.app/Contents. Two steps up is
  // /src, still within what may be copied, so rootOfTheCopy stays. Three steps up is the machine's
  // root and justAbove is left out. An absolute target out of the tree is left out at any depth.
  const Case cases[] = {
      {"App.app/Contents/absolute", outside.path(), false},
      {"App.app/Contents/climbing", "../../../../outside", false},
      {"App.app/Contents/toSibling", "../../readme", true},
      {"App.app/Contents/Resources", "Info.plist", true},
      {"App.app/Contents/rootOfTheCopy", "../..", true},
      {"App.app/Contents/justAbove", "../../..", false},
      {"top", outside.path() + "/victim", false},
      {"topRelative", "App.app", true},
  };
  testsupport::writeText(real("/src/readme"), "r");
  for (const Case& c : cases) fs::create_symlink(c.target, real(std::string("/src/") + c.name));
  fs::create_directories(real("/dst"));
  // Links that are left out do not make the copy fail: the call still succeeds as a whole.
  ASSERT_TRUE(workspaceCopy("/src", "/dst", {"App.app", "readme", "top", "topRelative"}));
  for (const Case& c : cases) {
    const std::string copied = real(std::string("/dst/") + c.name);
    // symlink_status looks at the link and not at its target, and gives "not found" for a missing
    // path instead of throwing, so both outcomes can be tested in one line.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(copied)), c.kept) << c.name;
    if (c.kept) {
      // The target is kept word for word, so a relative link in the copy leads to the copied item
      // and not back to the source.
      EXPECT_EQ(fs::read_symlink(copied), c.target) << c.name;
    }
  }
  // A destination reached through a link, or a link where a file would be
  // written, is refused.
  fs::create_symlink(outside.path(), real("/through"));
  EXPECT_FALSE(workspaceCopy("/src", "/through", {"readme"}));
  fs::create_directories(real("/dst2"));
  // The folder is a real one this time, but the name to be written is a link. Following it would
  // overwrite victim outside the root.
  fs::create_symlink(outside.path() + "/victim", real("/dst2/readme"));
  EXPECT_FALSE(workspaceCopy("/src", "/dst2", {"readme"}));
  EXPECT_FALSE(workspaceMove("/src", "/through", {"readme"}));
  EXPECT_FALSE(workspaceRecycle("/through", {"victim"}));
  // Checked after the calls have been refused: an error returned too late, with the file already
  // changed, would show here.
  EXPECT_EQ(testsupport::readText(outside.path() + "/victim"), "keep");
  EXPECT_FALSE(fs::exists(outside.path() + "/readme"));
}

TEST_F(WorkspaceTest, MoveNeverOverwrites) {
  testsupport::writeText(real("/a/one/f"), "1");
  testsupport::writeText(real("/a/two"), "2");
  testsupport::writeText(real("/b/two"), "already");
  ASSERT_TRUE(workspaceMove("/a", "/b", {"one"}));
  EXPECT_EQ(testsupport::readText(real("/b/one/f")), "1");
  EXPECT_FALSE(fs::exists(real("/a/one")));
  // Unlike a copy, a move does not replace a file that is there. The refused item must also stay
  // in the source, or its content would be lost.
  EXPECT_FALSE(workspaceMove("/a", "/b", {"two"}));
  EXPECT_EQ(testsupport::readText(real("/b/two")), "already");
  EXPECT_EQ(testsupport::readText(real("/a/two")), "2");
}

TEST_F(WorkspaceTest, RecycleMovesIntoTheTrashOfTheRootsHomeFolder) {
  // HOME is a logical path as well, so the trash is expected below the test's root and not in the
  // real home folder.
  ScopedEnv home("HOME", "/Users/tester");
  testsupport::writeText(real("/Applications/Old App.app/x"), "1");
  ASSERT_TRUE(workspaceRecycle("/Applications", {"Old App.app"}));
  testsupport::writeText(real("/Applications/Old App.app/x"), "2");
  // The second item has the same name as the first. It gets the suffix .2 in the trash, and the
  // first one's content must stay as it was.
  ASSERT_TRUE(workspaceRecycle("/Applications", {"Old App.app"}));
  EXPECT_FALSE(fs::exists(real("/Applications/Old App.app")));
  const std::string trash = real("/Users/tester/.local/share/Trash");
  EXPECT_EQ(testsupport::readText(trash + "/files/Old App.app/x"), "1");
  EXPECT_EQ(testsupport::readText(trash + "/files/Old App.app.2/x"), "2");
  std::string info = testsupport::readText(trash + "/info/Old App.app.trashinfo");
  // rfind with position 0 tests for a beginning, so the date that follows may vary. The path is
  // the logical one, with its space written as %20.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=/Applications/Old%20App.app\nDeletionDate=", 0), 0u) << info;
  EXPECT_FALSE(workspaceRecycle("/Applications", {"Nothing.app"}));
  // A failed recycle must not leave a record for an item that never reached the trash.
  EXPECT_FALSE(fs::exists(trash + "/info/Nothing.app.trashinfo"));
}

TEST_F(WorkspaceTest, FileManagerAnswersForLinksFilesAndMissingItems) {
  testsupport::writeText(real("/f"), "12345");
  fs::create_symlink(real("/f"), real("/link"));
  fs::create_symlink(real("/gone"), real("/dangling"));
  EXPECT_TRUE(fileExists("/link"));
  // fileExists follows the link and finds nothing, while itemExists asks about the link itself.
  // Code that wants to know whether a name is taken needs the second.
  EXPECT_FALSE(fileExists("/dangling"));
  EXPECT_TRUE(itemExists("/dangling"));
  EXPECT_TRUE(isSymbolicLink("/link"));
  EXPECT_FALSE(isFolder("/f"));
  EXPECT_TRUE(isFolder("/"));
  auto attributes = itemAttributes("/f");
  ASSERT_TRUE(attributes.has_value());
  EXPECT_EQ(attributes->dataForkSize, 5u);
  // The attributes are those of the link, not of the file it leads to.
  EXPECT_EQ(itemAttributes("/link")->type, ItemAttributes::Type::SymbolicLink);
  EXPECT_FALSE(itemAttributes("/missing").has_value());
  EXPECT_TRUE(isWritable("/f"));
  EXPECT_FALSE(isWritable("/missing"));
  // No part of this path exists below the root, yet there has to be an answer, as for a folder
  // that is still to be made.
  EXPECT_TRUE(freeSpace("/Applications/Not Yet/There").has_value());
}

TEST_F(WorkspaceTest, ForksThatDoNotFitGoToACompanionCountedOnce) {
  testsupport::writeText(real("/d/file"), std::string(10, 'd'));
  fs::create_symlink("file", real("/d/link"));
  AppleDouble big;
  // Linux limits one extended attribute to 64 KiB, so 300000 bytes cannot be stored that way and
  // go to the companion ._file.
  big.resourceFork = Bytes(300000, 1);
  big.attributes = {{"com.apple.quarantine", Bytes{'q'}}};
  ASSERT_TRUE(applyAppleDouble(real("/d/file"), big).ok());
  AppleDouble onLink;
  onLink.attributes = {{"com.apple.FinderInfo", Bytes(32, 7)}};
  ASSERT_TRUE(applyAppleDouble(real("/d/link"), onLink).ok());  // links take no user attributes here

  EXPECT_EQ(resourceForkSize(real("/d/file")), 300000u);
  EXPECT_TRUE(isForkCompanion(real("/d/._file")));
  EXPECT_TRUE(isForkCompanion(real("/d/._link")));
  EXPECT_FALSE(isForkCompanion(real("/d/file")));
  // 10 bytes of data and 300000 of fork. The two companions add nothing of their own and the link
  // is not counted, so the fork is not counted a second time through the file that holds it.
  EXPECT_EQ(treeLogicalSize(real("/d")), 300010u);
}

TEST(AliasData, ResolvesWhileTheFileIsThereAndRefusesDamage) {
  TempDir root;
  ScopedEnv rootSetting("OSTRAND_ROOT", root.path());
  testsupport::writeText(root / "Library/x.plist", "x");
  auto alias = makeAliasData("/Library/x.plist");
  ASSERT_TRUE(alias.has_value());
  EXPECT_EQ(resolveAliasData(*alias), "/Library/x.plist");
  // One byte short at the end is already enough for the parser to refuse the data.
  Bytes shortened(alias->begin(), alias->end() - 1);
  EXPECT_FALSE(parseAliasData(shortened.data(), shortened.size()).ok());
  Bytes wrongMagic = *alias;
  wrongMagic[0] = 'X';
  EXPECT_FALSE(parseAliasData(wrongMagic.data(), wrongMagic.size()).ok());
  fs::remove(root / "Library/x.plist");
  // The data itself is still well formed here. It is the missing file that leaves nothing to
  // resolve to, and the same goes for making a new alias.
  EXPECT_EQ(resolveAliasData(*alias), std::nullopt);
  EXPECT_FALSE(makeAliasData("/Library/x.plist").has_value());
}

TEST(Applications, LaunchAndTerminationAreNotified) {
  TempDir dir;
  ScopedEnv rootSetting("OSTRAND_ROOT", "/");
  std::string app = dir / "Sleeper.app";
  fs::create_directories(app + "/Contents/MacOS");
  testsupport::writeText(app + "/Contents/Info.plist",
                         "<plist><dict><key>CFBundleName</key><string>Sleepy</string>"
                         "<key>CFBundleExecutable</key><string>run</string>"
                         "<key>CFBundleSignature</key><string>SLEP</string></dict></plist>");
  // sleep, renamed: it runs for half a second and ends by itself.
  fs::copy_file("/bin/sleep", app + "/Contents/MacOS/run");

  // The callback uses these three by reference, so they are declared before the observation and
  // outlive it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<ApplicationEvent, PlistValue>> events;
  ApplicationObservation observation(
      [&](ApplicationEvent event, const PlistValue& info) {
        // With "/" as the root, other applications on the machine may be reported too, so events
        // for other paths are dropped before they are counted.
        if (info.stringFor(kApplicationPathKey) != app) return;
        std::lock_guard lock(mutex);
        events.emplace_back(event, info);
        changed.notify_all();
      },
      20);
  auto child = spawnProgram(app + "/Contents/MacOS/run", {"0.5"}, SpawnOptions{});
  ASSERT_TRUE(child.ok());
  // wait_for gives up the mutex while it waits, which lets the callback add events. Declared after
  // the observation, the lock is released before the observation is destroyed, so a callback still
  // running cannot block on it then.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; }));
  // Both events have arrived by now, so the end of the program has to be noticed while it has
  // exited but is not yet reaped.
  platform::discard(waitForProcess(child->pid), "the events are the test; this reaps it");
  EXPECT_EQ(events[0].first, ApplicationEvent::DidLaunch);
  // The name comes from the property list; the folder is called Sleeper.app.
  EXPECT_EQ(events[0].second.stringFor(kApplicationNameKey), "Sleepy");
  EXPECT_EQ(events[0].second.get(kApplicationProcessIdentifierKey)->integer(), child->pid);
  // The low half of the serial number carries the process identifier, just as the identifier key
  // does.
  EXPECT_EQ(events[0].second.get(kApplicationPSNLowKey)->integer(), child->pid);
  EXPECT_EQ(events[1].first, ApplicationEvent::DidTerminate);
}

TEST(Applications, NotificationsCanBeDeliveredOnTheMainThread) {
  platform::RunLoop& loop = platform::RunLoop::main();  // this thread is the main thread
  TempDir dir;
  ScopedEnv rootSetting("OSTRAND_ROOT", "/");
  std::string app = dir / "Main.app";
  fs::create_directories(app + "/Contents/MacOS");
  // No executable is named here, so it has to be found by the bundle's own name: Main.app leads to
  // MacOS/Main.
  testsupport::writeText(app + "/Contents/Info.plist", "<plist><dict/></plist>");
  fs::copy_file("/bin/sleep", app + "/Contents/MacOS/Main");
  std::vector<ApplicationEvent> seen;
  bool onMain = true;
  // Held in an optional so that it can be ended at a chosen point, before the variables its
  // callback refers to go away.
  std::optional<ApplicationObservation> observation;
  observation.emplace(onMainThread([&](ApplicationEvent event, const PlistValue& info) {
                        if (info.stringFor(kApplicationPathKey) != app) return;
                        // The handler runs on this thread while the loop runs, so onMain and seen
                        // need no lock. One call on another thread would leave onMain false for
                        // good.
                        onMain = onMain && loop.isMainThread();
                        seen.push_back(event);
                      }),
                      20);
  auto child = spawnProgram(app + "/Contents/MacOS/Main", {"1"}, SpawnOptions{});
  ASSERT_TRUE(child.ok());
  // The loop has to be run for notifications to come in; a plain sleep would leave them queued.
  EXPECT_TRUE(loop.runUntil([&] { return !seen.empty(); }, std::chrono::seconds(10)));
  ::kill(child->pid, SIGKILL);
  platform::discard(waitForProcess(child->pid), "killed on purpose; this reaps it");
  // The order matters: first no new events can be queued, then pump runs what is still waiting
  // while seen and onMain are alive.
  observation.reset();
  platform::discard(loop.pump(), "nothing queued for this test may outlive it");
  EXPECT_TRUE(onMain);
  EXPECT_EQ(seen.front(), ApplicationEvent::DidLaunch);
}

// A machine in a folder sees the applications inside its system root and
// none of another machine's: a request to quit one must never reach a
// program of someone else's.
TEST(Applications, OnlyThoseInsideTheSystemRootAreListed) {
  TempDir machine, elsewhere;
  for (const TempDir* dir : {&machine, &elsewhere}) {
    std::string app = *dir / "Applications/Probe.app";
    fs::create_directories(app + "/Contents/MacOS");
    testsupport::writeText(app + "/Contents/Info.plist", "<plist><dict/></plist>");
    fs::copy_file("/bin/sleep", app + "/Contents/MacOS/Probe");
  }
  // The 30 seconds are only there to outlast the checks; both programs are killed at the end.
  auto inside = spawnProgram(machine / "Applications/Probe.app/Contents/MacOS/Probe", {"30"}, SpawnOptions{});
  auto outside =
      spawnProgram(elsewhere / "Applications/Probe.app/Contents/MacOS/Probe", {"30"}, SpawnOptions{});
  ASSERT_TRUE(inside.ok() && outside.ok());
  // The root is looked up again with each call, so the same process can be listed under one
  // setting and absent under the next.
  auto listed = [](pid_t pid) {
    for (const RunningApplication& app : runningApplications()) {
      if (app.pid == pid) return std::optional<std::string>(app.path);
    }
    return std::optional<std::string>();
  };
  // Until the children have become the programs they start.
  for (int i = 0; i < 200; ++i) {
    // Between fork and exec a child still runs the test's own program and belongs to no bundle. At
    // most 200 pauses of 10 ms, 2 seconds, are spent waiting, with "/" as the root so that both
    // children can be seen.
    ScopedEnv everything("OSTRAND_ROOT", "/");
    if (listed(inside->pid) && listed(outside->pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    ScopedEnv rootSetting("OSTRAND_ROOT", machine.path());
    // The path is given as seen from inside the machine, without the folder's own prefix.
    EXPECT_EQ(listed(inside->pid), "/Applications/Probe.app");
    EXPECT_EQ(listed(outside->pid), std::nullopt);
  }
  {
    ScopedEnv rootSetting("OSTRAND_ROOT", "/");
    EXPECT_EQ(listed(inside->pid), machine / "Applications/Probe.app");
    // Shows that the outside program was running all along, so its absence above is due to the
    // root and not to a process that had ended.
    EXPECT_EQ(listed(outside->pid), elsewhere / "Applications/Probe.app");
  }
  for (pid_t pid : {inside->pid, outside->pid}) {
    ::kill(pid, SIGKILL);
    platform::discard(waitForProcess(pid), "killed on purpose; this reaps it");
  }
}

TEST(Applications, LaunchingABundleRunsItsExecutable) {
  TempDir dir;
  std::string app = dir / "Runner.app";
  fs::create_directories(app + "/Contents/MacOS");
  testsupport::writeText(app + "/Contents/Info.plist", "<plist><dict/></plist>");
  // The file is called Runner like the bundle, as the property list names no executable.
  fs::copy_file("/bin/sleep", app + "/Contents/MacOS/Runner");
  ScopedEnv rootSetting("OSTRAND_ROOT", "/");
  EXPECT_FALSE(launchApplication(dir / "Missing.app").ok());
  // sleep without an operand fails at once; it was started all the same.
  auto pid = launchApplication(app);
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_GT(*pid, 0);
}

TEST(Icons, BundlesNameTheirIconFileOthersGetThemeNames) {
  TempDir dir;
  ScopedEnv rootSetting("OSTRAND_ROOT", "/");
  std::string app = dir / "Icon.app";
  // The icon is named without its extension, and the file found has to be the one with .icns in
  // the bundle's resources.
  testsupport::writeText(app + "/Contents/Info.plist",
                         "<plist><dict><key>CFBundleIconFile</key><string>App</string></dict></plist>");
  testsupport::writeText(app + "/Contents/Resources/App.icns", "icns");
  EXPECT_EQ(iconForFile(app).file, app + "/Contents/Resources/App.icns");
  testsupport::writeText(dir / "manual.pdf", "%PDF-1.4");
  // An ordinary document has no icon file of its own, so at least one theme name must come back.
  // Which names they are is left open here.
  EXPECT_FALSE(iconForFile(dir / "manual.pdf").themeNames.empty());
}

}  // namespace
