/*
 * Builds small trees in a temporary folder and checks the byte totals destinationSizeOfRealPath
 * gives for folders, files, links and missing paths, including a file's resource fork.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "../foundation/TempDir.h"
#include "Prj/ui/DestinationSize.h"

namespace ostrand {
namespace {

TEST(DestinationSize, CountsFilesBelowAFolderButNotLinksNorMissingPaths) {
  testing_support::TempDir dir;
  dir.write("App/Contents/MacOS/app", std::string(1000, 'x'));
  dir.write("App/Contents/Info.plist", std::string(24, 'y'));
  dir.write("Big/data", std::string(5000, 'z'));
  std::filesystem::create_directory_symlink(dir / "Big", dir / "App/Contents/Big");
  std::filesystem::create_symlink(dir / "Big/data", dir / "App/data-link");

  // 1000 + 24 = 1024. Following either link would add the 5000 bytes of Big/data.
  EXPECT_EQ(destinationSizeOfRealPath(dir / "App"), 1024u);
  EXPECT_EQ(destinationSizeOfRealPath(dir / "App/Contents/Big"), 0u);
  EXPECT_EQ(destinationSizeOfRealPath(dir / "missing"), 0u);
  EXPECT_EQ(destinationSizeOfRealPath(dir / "Big/data"), 5000u);
}

TEST(DestinationSize, AFileCountsItsResourceFork) {
  testing_support::TempDir dir;
  std::string file = dir.write("Doc", std::string(100, 'x'));
  std::string fork(300, 'r');
  if (::setxattr(file.c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder takes no extended attributes";
  }
  // 100 bytes of data and 300 of fork. The folder gives the same total, so it adds nothing for
  // itself.
  EXPECT_EQ(destinationSizeOfRealPath(file), 400u);
  EXPECT_EQ(destinationSizeOfRealPath(dir.path()), 400u);
}

}  // namespace
}  // namespace ostrand
