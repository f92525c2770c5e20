#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "platform/workspace/Forks.h"
#include "platform/workspace/TreeWalk.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeText;

// The measure spelled out one path at a time: every regular file's data and
// resource fork, companions counted with their file, links neither counted
// nor followed.
uint64_t reference(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode))
    return platform::isForkCompanion(path) ? 0 : st.st_size + platform::resourceForkSize(path);
  if (!S_ISDIR(st.st_mode)) return 0;
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(path)) total += reference(entry.path().string());
  return total;
}

TEST(TreeWalk, BigTreesWithForksAndLinksMeasureAsOnePathAtATime) {
  TempDir dir;
  const std::string root = dir / "tree";
  // Enough folders for the walk to share them out between threads.
  for (int i = 0; i < 300; ++i) {
    const std::string folder = root + "/a" + std::to_string(i % 7) + "/b" + std::to_string(i);
    writeText(folder + "/f", std::string(static_cast<size_t>(i), 'f'));
    if (i % 5 == 0) {
      std::string fork(static_cast<size_t>(i + 1), 'r');
      ASSERT_EQ(
          ::setxattr((folder + "/f").c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0), 0);
    }
    if (i % 11 == 0) writeText(folder + "/._f", std::string(40, 'c'));
    if (i % 13 == 0) writeText(folder + "/._orphan", std::string(30, 'o'));
    if (i % 17 == 0) fs::create_symlink(root + "/a0", folder + "/loop");
  }
  platform::AppleDouble withFork;
  // Too big for an attribute: it goes into a companion.
  withFork.resourceFork = platform::Bytes(100000, 0x5a);
  writeText(root + "/companioned", "data");
  ASSERT_TRUE(platform::applyAppleDouble(root + "/companioned", withFork));
  writeText(root + "/._companioned-by-hand", "no file of that name");

  for (const std::string& path :
       {root, root + "/a3", root + "/companioned", root + "/a0/b119/loop", dir / "missing"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::treeLogicalSize(path), reference(path));
  }
  EXPECT_GT(platform::treeLogicalSize(root), 300u * 299 / 2);
}

}  // namespace
