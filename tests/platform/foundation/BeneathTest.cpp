#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/foundation/Beneath.h"
#include "platform/foundation/Discard.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

enum class Walk { Openat2, Components };

// A base folder "root" and, beside it, "outside" with a file that nothing
// done beneath root may touch. Each test runs with the kernel's openat2 and
// with the component walk of older kernels.
class BeneathTest : public ::testing::TestWithParam<Walk> {
 protected:
  void SetUp() override {
    platform::forceComponentWalk(GetParam() == Walk::Components);
    root = dir / "root";
    outside = dir / "outside";
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(outside + "/sub");
    dir.write("outside/victim", "keep");
    dir.write("outside/sub/victim", "keep");
    dir.write("root/a/b/c/file", "inside");
  }
  void TearDown() override { platform::forceComponentWalk(false); }

  bool outsideIntact() const {
    std::ifstream a(outside + "/victim"), b(outside + "/sub/victim");
    std::string x, y;
    std::getline(a, x);
    std::getline(b, y);
    return x == "keep" && y == "keep";
  }

  testsupport::TempDir dir{"beneath-"};
  std::string root, outside;
};

// Every way a path can lead out of the base, or through a link, at every
// depth; and the paths that stay inside.
TEST_P(BeneathTest, ResolvesOnlyLinkFreePathsBelowTheBase) {
  fs::create_symlink(outside, root + "/abs");                 // absolute link, depth 1
  fs::create_symlink(outside, root + "/a/abs");               // depth 2
  fs::create_symlink(outside, root + "/a/b/c/abs");           // depth 4
  fs::create_symlink("../../..", root + "/a/b/up");           // relative link climbing out
  fs::create_symlink("c", root + "/a/b/samefolder");          // relative link staying inside
  fs::create_symlink(outside + "/victim", root + "/a/file");  // link to a file outside
  struct Case {
    std::string path;
    int code;  // 0: resolves
  };
  const Case cases[] = {
      {root + "/a/b/c/file", 0},
      {root + "/a/b/c/missing", 0},
      {root + "/a//b/c/", 0},
      {root + "/abs", 0},  // the last component is not followed by resolving
      {root + "/abs/victim", ELOOP},
      {root + "/a/abs/victim", ELOOP},
      {root + "/a/abs/sub/victim", ELOOP},
      {root + "/a/b/c/abs/victim", ELOOP},
      {root + "/a/b/up/outside/victim", ELOOP},
      {root + "/a/b/samefolder/file", ELOOP},
      {root + "/a/../../outside/victim", EINVAL},
      {root + "/a/./b", EINVAL},
      {root + "/../outside/victim", EINVAL},
      {root + "2/x", EXDEV},
      {outside + "/victim", EXDEV},
      {"relative/victim", EINVAL},
      {"", EINVAL},
      {root, EINVAL},
      {root + "/a/b/c/file/x", ENOTDIR},
      {root + "/missing/x", ENOENT},
  };
  for (const Case& c : cases) {
    auto resolved = platform::resolveBeneath(root, c.path);
    if (c.code == 0) {
      EXPECT_TRUE(resolved.ok()) << c.path << ": " << resolved.error();
    } else {
      ASSERT_FALSE(resolved.ok()) << c.path;
      EXPECT_EQ(resolved.errorCode(), c.code) << c.path << ": " << resolved.error();
      EXPECT_NE(resolved.error().find(c.path.empty() ? "\"\"" : c.path), std::string::npos)
          << resolved.error();
    }
  }
  // The last component: a link is acted on as itself only when the step
  // says so.
  EXPECT_TRUE(platform::checkBeneath(root, root + "/a/file", true, true).ok());
  EXPECT_EQ(platform::checkBeneath(root, root + "/a/file", false, true).errorCode(), ELOOP);
  EXPECT_EQ(platform::checkBeneath(root, root + "/a/missing", false, true).errorCode(), ENOENT);
  EXPECT_TRUE(platform::checkBeneath(root, root + "/a/missing", false, false).ok());
  // The base itself is trusted, links and all.
  fs::create_symlink(root, dir / "rootlink");
  EXPECT_TRUE(platform::checkBeneath(dir / "rootlink", dir / "rootlink/a/b/c/file", false, true).ok());
}

TEST_P(BeneathTest, RemovesTreesWithoutFollowingTheLinksInThem) {
  fs::create_symlink(outside, root + "/a/b/abs");
  fs::create_symlink("../../../../outside", root + "/a/b/c/up");
  fs::create_symlink(outside + "/victim", root + "/a/b/filelink");
  EXPECT_TRUE(platform::removeBeneath(root, root + "/a").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/a")));
  EXPECT_TRUE(outsideIntact());
  // Through a link nothing is removed; a missing item is no failure.
  fs::create_symlink(outside, root + "/abs");
  EXPECT_EQ(platform::removeBeneath(root, root + "/abs/victim").errorCode(), ELOOP);
  EXPECT_EQ(platform::removeBeneath(root, root + "/abs/sub").errorCode(), ELOOP);
  EXPECT_TRUE(platform::removeBeneath(root, root + "/abs").ok());
  EXPECT_TRUE(platform::removeBeneath(root, root + "/nothing/here").ok());
  EXPECT_FALSE(platform::removeBeneath(root, outside + "/victim").ok());
  EXPECT_FALSE(platform::removeBeneath(root, "victim").ok());
  EXPECT_TRUE(outsideIntact());
}

TEST_P(BeneathTest, MakesFoldersWithTheirModeButNeverThroughALink) {
  mode_t old = ::umask(077);
  auto made = platform::makeFoldersBeneath(root, root + "/x/y/z", 0775);
  ::umask(old);
  ASSERT_TRUE(made.ok()) << made.error();
  struct stat st {};
  ASSERT_EQ(::stat((root + "/x/y/z").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  EXPECT_TRUE(platform::makeFoldersBeneath(root, root + "/x/y/z", 0775).ok());

  fs::create_symlink(outside, root + "/abs");
  EXPECT_EQ(platform::makeFoldersBeneath(root, root + "/abs/new", 0775).errorCode(), ELOOP);
  EXPECT_EQ(platform::makeFoldersBeneath(root, root + "/abs", 0775).errorCode(), ELOOP);
  EXPECT_FALSE(fs::exists(outside + "/new"));
}

TEST_P(BeneathTest, RenamesAndChangesModesOnlyOfWhatLiesBelow) {
  fs::create_symlink(outside, root + "/abs");
  fs::create_symlink(outside + "/victim", root + "/filelink");
  ::chmod((outside + "/victim").c_str(), 0600);

  EXPECT_EQ(platform::chmodBeneath(root, root + "/filelink", 0777).errorCode(), ELOOP);
  EXPECT_EQ(platform::chmodBeneath(root, root + "/abs/victim", 0777).errorCode(), ELOOP);
  struct stat st {};
  ASSERT_EQ(::stat((outside + "/victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_TRUE(platform::chmodBeneath(root, root + "/a/b/c/file", 0640).ok());
  ASSERT_EQ(::stat((root + "/a/b/c/file").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_EQ(platform::renameBeneath(root, root + "/abs/victim", root + "/stolen", false).errorCode(), ELOOP);
  EXPECT_EQ(platform::renameBeneath(root, root + "/a/b/c/file", root + "/abs/planted", false).errorCode(),
            ELOOP);
  EXPECT_EQ(platform::renameBeneath(root, root + "/a/b/c/file", root + "/a/b", false).errorCode(), EEXIST);
  EXPECT_TRUE(platform::renameBeneath(root, root + "/a/b/c/file", root + "/moved", false).ok());
  EXPECT_TRUE(fs::exists(root + "/moved"));
  EXPECT_TRUE(outsideIntact());
  EXPECT_FALSE(fs::exists(outside + "/planted"));
}

// The folder is held open from the check to the use: a link put in its
// place in between changes nothing.
TEST_P(BeneathTest, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  auto resolved = platform::resolveBeneath(root, root + "/a/b/c/victim");
  ASSERT_TRUE(resolved.ok());
  dir.write("root/a/b/c/victim", "inside");
  fs::rename(root + "/a/b", root + "/a/b-away");
  fs::create_symlink(outside, root + "/a/b");
  EXPECT_EQ(::unlinkat(resolved->parent.get(), resolved->name.c_str(), 0), 0);
  EXPECT_TRUE(outsideIntact());
  EXPECT_FALSE(fs::exists(root + "/a/b-away/c/victim"));
}

// Another process toggles a folder of the path between a real folder and a
// link to outside while removals run: none may ever reach outside.
TEST_P(BeneathTest, RemovalsRacingALinkSwapNeverReachOutside) {
  fs::create_directories(root + "/swap");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    std::error_code ec;
    while (!stop.load()) {
      fs::create_directories(root + "/real/sub", ec);
      std::ofstream(root + "/real/victim") << "inside";
      fs::remove_all(root + "/swap", ec);
      fs::rename(root + "/real", root + "/swap", ec);
      fs::remove(root + "/swap", ec);
      fs::create_symlink(outside, root + "/swap", ec);
      std::this_thread::yield();
      fs::remove(root + "/swap", ec);
    }
  });
  for (int i = 0; i < 400; ++i) {
    // Refused or done, as the race falls; only the outside is checked.
    platform::discard(platform::removeBeneath(root, root + "/swap/victim"), "either way, as the race falls");
    platform::discard(platform::removeBeneath(root, root + "/swap/sub"), "either way, as the race falls");
    platform::discard(platform::chmodBeneath(root, root + "/swap/victim", 0777),
                      "either way, as the race falls");
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(outsideIntact());
  struct stat st {};
  ASSERT_EQ(::stat((outside + "/victim").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 07777, 0777u);
}

INSTANTIATE_TEST_SUITE_P(BothWalks, BeneathTest, ::testing::Values(Walk::Openat2, Walk::Components),
                         [](const auto& info) { return info.param == Walk::Openat2 ? "openat2" : "walk"; });

}  // namespace
