/*
 * Checks how logical paths turn into real ones under the folder named by OSTRAND_ROOT, and back,
 * and then the helpers that take path strings apart. The mapping follows the variable's value at
 * the time of the call, so a test can switch roots halfway through. The helper tests work on
 * strings and need no fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/SystemRoot.h"

namespace {

class SystemRootTest : public ::testing::Test {
 protected:
  // Runs even when a test stops at a failure, so a root set in one test can't reach the next one
  // in the same process.
  void TearDown() override { ::unsetenv("OSTRAND_ROOT"); }
};

TEST_F(SystemRootTest, MapsLogicalPathsUnderTheRoot) {
  ::unsetenv("OSTRAND_ROOT");
  EXPECT_EQ(platform::realPath("/Library/Preferences"), "/Library/Preferences");
  ::setenv("OSTRAND_ROOT", "/srv/root/", 1);
  // The trailing slash is dropped, so joining with a path that starts with one doesn't give two.
  EXPECT_EQ(platform::systemRoot(), "/srv/root");
  EXPECT_EQ(platform::realPath("/Library/Preferences"), "/srv/root/Library/Preferences");
  // Relative and empty names map to nothing, under any root: taken as they
  // are they would name something in the working folder.
  for (const char* name : {"relative/x", "", "./x", "../x", "~/x"})
    EXPECT_EQ(platform::realPath(name), "") << name;
  ::unsetenv("OSTRAND_ROOT");
  for (const char* name : {"relative/x", "", "./x"}) EXPECT_EQ(platform::realPath(name), "") << name;
  ::setenv("OSTRAND_ROOT", "/srv/root/", 1);
  EXPECT_EQ(platform::logicalPath("/srv/root/Applications/A.app"), "/Applications/A.app");
  EXPECT_EQ(platform::logicalPath("/srv/root"), "/");
  // "/srv/root" is a prefix of this string but doesn't end at a component boundary, so the path
  // isn't under the root and comes back unchanged.
  EXPECT_EQ(platform::logicalPath("/srv/rootless/x"), "/srv/rootless/x");
}

// No logical path names a file outside the root, however it climbs.
TEST_F(SystemRootTest, ClimbingLogicalPathsStayUnderTheRoot) {
  ::setenv("OSTRAND_ROOT", "/srv/root", 1);
  struct Case {
    const char* logical;
    const char* real;
  };
  // The third case has three folders and four climbs: the last ".." has nothing left to remove and
  // is dropped at the root. The fourth shows that "." and doubled slashes go too, and the last
  // that a trailing slash is kept.
  for (const Case& c : {Case{"/..", "/srv/root/"}, Case{"/../etc/passwd", "/srv/root/etc/passwd"},
                        Case{"/Users/u/desktop/../../../../x", "/srv/root/x"},
                        Case{"/Library/./Preferences//a/../b", "/srv/root/Library/Preferences/b"},
                        Case{"/Applications/../../Applications/", "/srv/root/Applications/"}}) {
    EXPECT_EQ(platform::realPath(c.logical), c.real) << c.logical;
  }
}

TEST(PathHelpers, Standardize) {
  struct Case {
    const char* in;
    // An absolute path drops a ".." that climbs past "/", while a relative one has to keep it:
    // "a/../../b" becomes "../b".
    const char* out;
  } cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"a/../../b", "../b"},
      {"/", "/"},
      {"./", "."},
      {"/a/b/..", "/a"},
      {"/Applications/X.app/../Y", "/Applications/Y"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::standardizePath(c.in), c.out) << c.in;
}

TEST(PathHelpers, Components) {
  EXPECT_EQ(platform::appendPathComponent("/a/", "/b"), "/a/b");
  EXPECT_EQ(platform::appendPathComponent("/a", "b c"), "/a/b c");
  EXPECT_EQ(platform::lastPathComponent("/a/B.app/"), "B.app");
  EXPECT_EQ(platform::lastPathComponent("/"), "/");
  EXPECT_EQ(platform::deletingLastPathComponent("/a/B.app"), "/a");
  EXPECT_EQ(platform::deletingLastPathComponent("/a"), "/");
  EXPECT_EQ(platform::pathExtension("/x/Manual.PDF"), "PDF");
  // A leading dot marks a hidden name and doesn't begin an extension.
  EXPECT_EQ(platform::pathExtension("/x/.hidden"), "");
  EXPECT_EQ(platform::deletingPathExtension("/x/item.plist"), "/x/item");
}

}  // namespace
