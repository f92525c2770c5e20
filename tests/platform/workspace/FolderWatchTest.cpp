/*
 * Changes folder trees under a running FolderWatch and checks that its figures end up equal to
 * what treeLogicalSize finds by walking. The fixture lays out two small trees, a test starts a
 * watch on one or more roots and changes files, and settled() polls until both figures agree or
 * its attempts run out. The watch works on its own thread, so a figure read straight after a
 * change may still be the old one. Further tests cover a full event queue, a limit on watches,
 * roots that come and go, writes by another user and the release of descriptors.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/workspace/AppleDouble.h"
#include "platform/workspace/FolderWatch.h"
#include "platform/workspace/TreeWalk.h"
#include "tests/support/Descriptors.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderWatch;
using platform::treeLogicalSize;
using testsupport::TempDir;
using testsupport::writeText;

// The watcher works on its own thread: wait until its figure is what a
// walk gives now, polling a bounded number of times. Returns the last figure.
uint64_t settled(const FolderWatch& watch, const std::string& root) {
  uint64_t figure = 0;
  // At most 2000 pauses of 5 ms, about 10 seconds plus the time of the walks. Only the first
  // root's figure is read, so the root of interest must come first in the list given to the watch.
  // When time runs out the stale figure is returned, and the caller's comparison shows both
  // numbers.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    figure = watch.sizes().at(0);
    if (figure == treeLogicalSize(root)) return figure;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return figure;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the function returns.
void append(const std::string& path, size_t bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'g');
}

using testsupport::inotifyDescriptors;

class FolderWatchTest : public ::testing::Test {
 protected:
  // Gives root 100 + 200 + 300 = 600 bytes and outside 50 + 60 + 70 = 180. Tests that loop call
  // this again by hand to rebuild the trees, so it must not rely on being run only once.
  void SetUp() override {
    writeText(root + "/a", std::string(100, 'a'));
    writeText(root + "/sub/b", std::string(200, 'b'));
    writeText(root + "/sub/deep/c", std::string(300, 'c'));
    writeText(outside + "/x", std::string(50, 'x'));
    writeText(outside + "/tree/y", std::string(60, 'y'));
    writeText(outside + "/tree/more/z", std::string(70, 'z'));
  }
  TempDir dir;
  std::string root = dir / "root";
  std::string outside = dir / "outside";
};

TEST_F(FolderWatchTest, EveryKindOfChangeGivesTheFigureOfAWalk) {
  // change runs once while the watch is live. then is optional: left null, the loop skips the
  // second step.
  struct Case {
    const char* name;
    std::function<void(const std::string& root, const std::string& outside)> change;
    // A second step, once the watcher has caught up with the first.
    std::function<void(const std::string& root)> then = nullptr;
  };
  const Case cases[] = {
      {"file created", [](auto& r, auto&) { writeText(r + "/sub/new", std::string(1234, 'n')); }},
      {"file grown", [](auto& r, auto&) { append(r + "/sub/deep/c", 4000); }},
      {"file truncated", [](auto& r, auto&) { fs::resize_file(r + "/sub/b", 3); }},
      {"file replaced by a rename over it",
       [](auto& r, auto&) {
         // The temporary name disappears and the 200 bytes of b give way to 777, so 600 becomes
         // 1177. Counting both names, or keeping the old b, would give a wrong total.
         writeText(r + "/sub/.tmp", std::string(777, 'r'));
         fs::rename(r + "/sub/.tmp", r + "/sub/b");
       }},
      {"file moved in", [](auto& r, auto& o) { fs::rename(o + "/x", r + "/sub/deep/x"); }},
      {"file moved out", [](auto& r, auto& o) { fs::rename(r + "/sub/b", o + "/b"); }},
      {"file deleted", [](auto& r, auto&) { fs::remove(r + "/a"); }},
      {"file moved within", [](auto& r, auto&) { fs::rename(r + "/a", r + "/sub/deep/a"); }},
      {"folder made and filled",
       [](auto& r, auto&) {
         // Files can land in the new folder before the watcher has a watch on it, so it cannot
         // count on an event for each. Their sizes run from 0 to 190 in steps of 10, 1900 bytes
         // together.
         for (int i = 0; i < 20; ++i) writeText(r + "/made/f" + std::to_string(i), std::string(i * 10, 'm'));
       }},
      {"folder tree moved in", [](auto& r, auto& o) { fs::rename(o + "/tree", r + "/sub/tree"); }},
      {"folder tree moved out", [](auto& r, auto& o) { fs::rename(r + "/sub", o + "/sub"); }},
      {"folder tree moved within", [](auto& r, auto&) { fs::rename(r + "/sub/deep", r + "/deep"); }},
      {"folder tree deleted", [](auto& r, auto&) { fs::remove_all(r + "/sub"); }},
      {"folder replaced by another",
       [](auto& r, auto& o) {
         // The path stays the same but a different folder now stands there. The total goes from
         // 600 to 300 and then to 430, and anything remembered for the old folder must not be
         // applied to the new one.
         fs::remove_all(r + "/sub/deep");
         fs::rename(o + "/tree", r + "/sub/deep");
       }},
      {"resource fork attribute set",
       [](auto& r, auto&) {
         // The file's data does not change, only an attribute, yet the figure must rise by 500
         // because a walk counts resource forks.
         std::string fork(500, 'k');
         ASSERT_EQ(::setxattr((r + "/a").c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0),
                   0);
       }},
      {"fork companion written beside a file, then removed",
       [](auto& r, auto&) {
         // The companion counts as the fork of b and not as a file of its own, so the figure rises
         // by 900, not by the size of the companion. Removing it has to bring the figure back to
         // 600.
         platform::AppleDouble contents;
         contents.resourceFork = platform::Bytes(900, 0x42);
         auto bytes = platform::makeAppleDouble(contents);
         ASSERT_TRUE(bytes);
         std::ofstream(r + "/sub/._b", std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes->data()),
                    static_cast<std::streamsize>(bytes->size()));
       },
       [](auto& r) { fs::remove(r + "/sub/._b"); }},
      {"file written beside an orphan companion",
       [](auto& r, auto&) { writeText(r + "/._lone", std::string(80, 'd')); },
       [](auto& r) { writeText(r + "/lone", std::string(8, 'l')); }},
      {"symbolic link made", [](auto& r, auto&) { fs::create_symlink(r + "/sub/b", r + "/link"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const uint64_t before = treeLogicalSize(root);
    FolderWatch watch({root});
    // Read without waiting: the constructor must have measured the root before it returns.
    ASSERT_EQ(watch.sizes().at(0), before);
    // An ASSERT inside one of the lambdas leaves only that lambda, so the loop still goes on to
    // the checks below.
    c.change(root, outside);
    EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
    if (c.then) {
      c.then(root);
      EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
    }
    // Then something new in every folder there is now, wherever it came
    // from: a change that kept the total (a move within) must still have
    // left each folder watched under its new name.
    std::vector<std::string> folders{root};
    // The folders are listed in full before a probe is written, because changing a tree while
    // iterating over it leaves open what the iterator sees. is_directory follows links, hence the
    // second condition.
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path().string());
    for (const auto& folder : folders) writeText(folder + "/probe", "probe");
    EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
    // What a case moved about would stand in the way of the next one, so both trees go. The watch
    // is still alive here and is destroyed at the end of the pass, with its root already gone.
    fs::remove_all(root);
    fs::remove_all(outside);
  }
}

TEST_F(FolderWatchTest, ATreeWrittenWhileWatchedEndsAtTheWalksFigure) {
  FolderWatch watch({root, outside});
  std::thread writer([this] {
    for (int i = 0; i < 500; ++i) {
      std::string folder = root + "/w" + std::to_string(i % 7);
      writeText(folder + "/f" + std::to_string(i), std::string(static_cast<size_t>(i), 'w'));
      // Each multiple of 50 has the same remainder by 7 as its quotient by 50, so the folder
      // removed is the one just written: at 50 it is w1, which comes back at 57. The watcher thus
      // meets the same names as new folders.
      if (i % 50 == 0) fs::remove_all(root + "/w" + std::to_string((i / 50) % 7));
    }
  });
  writer.join();
  // The writer has been joined, so the walk now gives a fixed figure. The second root was never
  // touched and can be compared without waiting.
  EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
  EXPECT_EQ(watch.sizes().at(1), treeLogicalSize(outside));
}

TEST_F(FolderWatchTest, AnOverflowingQueueFallsBackToAWalk) {
  size_t queued = 0;
  // If the limit cannot be read, queued stays 0 and the test is skipped.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued == 0 || queued > 100000) GTEST_SKIP() << "queue limit " << queued << " too large to fill here";
  // The watcher is held before its first read while the queue fills up.
  std::promise<void> release;
  // A shared future can be copied into the callback and waited on any number of times. After the
  // release, further waits return at once.
  std::shared_future<void> released = release.get_future().share();
  FolderWatch::Options options;
  options.beforeRead = [released] { released.wait(); };
  fs::create_directories(root + "/many");
  FolderWatch watch({root}, options);
  // One event for each file is already enough: with a limit of 16384, 16484 files are made and at
  // least 100 events find no room.
  for (size_t i = 0; i < queued + 100; ++i) {
    int fd = ::open((root + "/many/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "q", 1), 1);
    ::close(fd);
  }
  release.set_value();
  // The lost events cannot be had back, so the right figure can only come from measuring the tree
  // afresh.
  EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
  EXPECT_GE(watch.stats().overflows, 1u);
  // Watching goes on after the walk.
  append(root + "/sub/b", 10);
  EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
}

TEST_F(FolderWatchTest, FoldersThatCannotBeWatchedAreWalked) {
  // The tree has three folders, so with 0, 1 or 2 watches at least one folder is left without.
  for (size_t allowed : {size_t{0}, size_t{1}, size_t{2}}) {
    SCOPED_TRACE(allowed);
    SetUp();
    FolderWatch::Options options;
    options.maxWatches = allowed;
    // Short enough for the repeated walks to bring the figure up to date well within the time
    // settled() allows.
    options.rewalkEvery = std::chrono::milliseconds(10);
    FolderWatch watch({root}, options);
    EXPECT_EQ(watch.sizes().at(0), treeLogicalSize(root));
    EXPECT_EQ(watch.stats().watches, allowed);
    EXPECT_GE(watch.stats().unwatched, 1u);
    append(root + "/sub/deep/c", 1000);
    writeText(root + "/sub/deep/new", std::string(33, 'n'));
    EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
    fs::remove_all(root);
  }
}

TEST_F(FolderWatchTest, MissingRootsFileRootsAndRootsThatGoAway) {
  const std::string later = dir / "later";
  // The root that does not exist yet comes first because settled() looks at the first figure only.
  // A root that is a plain file counts with its own size, here 100.
  FolderWatch watch({later, root + "/a", root});
  EXPECT_EQ(watch.sizes(), (std::vector<uint64_t>{0, 100, treeLogicalSize(root)}));
  writeText(later + "/inside/f", std::string(321, 'l'));
  EXPECT_EQ(settled(watch, later), 321u);
  append(later + "/inside/f", 1);
  EXPECT_EQ(settled(watch, later), 322u);
  fs::remove_all(later);
  EXPECT_EQ(settled(watch, later), 0u);
  fs::remove_all(root);
  const std::vector<uint64_t> none{0, 0, 0};
  // settled() would check one root only, so this waits, within the same bound, for the three
  // figures to reach zero together.
  for (int attempt = 0; attempt < 2000 && watch.sizes() != none; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(watch.sizes(), none);
}

TEST_F(FolderWatchTest, FilesWrittenByAnotherUserAreSeen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to be root to write as another user";
  fs::create_directories(root + "/shared");
  // The other user only passes through on the way to its folder.
  for (const std::string& folder : {dir.path(), root})
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root + "/shared", fs::perms::all);
  FolderWatch watch({root});
  const std::string path = root + "/shared/theirs";
  // The watcher's thread does not exist in the child, and a lock it held would stay locked there.
  // The child therefore keeps to plain system calls, with its path made before the fork.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to be changed first, since after giving up root the child may no longer change
    // it. The exit codes 2 to 5 tell which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(3);
    // Three blocks of 4096 bytes, 12288 in all, written while the parent's watch is running.
    char block[4096] = {};
    for (int i = 0; i < 3; ++i)
      if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) ::_exit(4);
    ::_exit(::close(fd) == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Makes sure the file really has another owner, without which the check below would prove
  // nothing new.
  EXPECT_NE(st.st_uid, ::geteuid());
  EXPECT_EQ(settled(watch, root), treeLogicalSize(root));
}

TEST_F(FolderWatchTest, OneWatchPerFolderReleasedWithTheWatch) {
  const int before = inotifyDescriptors();
  {
    FolderWatch watch({root, outside});
    EXPECT_EQ(watch.stats().watches, 6u);  // root, sub, deep, outside, tree, more
    EXPECT_EQ(watch.stats().unwatched, 0u);
    // Two roots share one inotify descriptor. The destructor must have closed it by the time the
    // block ends, as the count is compared straight afterwards.
    EXPECT_EQ(inotifyDescriptors(), before + 1);
  }
  EXPECT_EQ(inotifyDescriptors(), before);
}

}  // namespace
