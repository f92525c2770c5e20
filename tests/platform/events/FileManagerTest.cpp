/*
 * Turns paths into FSRef values and back, and checks the private folder that eventsFolder hands
 * out. The fixture gives each test a fresh temporary folder and points XDG_RUNTIME_DIR at its
 * "run" subfolder, so the folders made here stay apart from those of the user's session. The tests
 * then change files, reference bytes, modes or variables and ask again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/events/FileManager.h"
#include "platform/events/RuntimeFolder.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeShortTempDir("ostrand-fsref-");
    ASSERT_FALSE(dir_.empty());
    // The value is copied because setenv below may invalidate the pointer from getenv. Unset and
    // empty both become an empty string, and TearDown then unsets the variable.
    old_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    fs::create_directory(dir_ / "run");
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  fs::path touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // when the path is returned.
    std::ofstream(p) << "x";
    return p;
  }
  fs::path dir_;
  std::string old_runtime_;
};

TEST_F(FileManagerTest, RoundTripOfShortAndVeryLongPaths) {
  fs::path deep = dir_ / "files";
  // Each name has 27 or 28 characters plus a separator, so the 40 levels add 10 * 28 + 30 * 29 =
  // 1150 characters, enough to pass the 1024 asserted below.
  for (int i = 0; i < 40; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
  ASSERT_GT(deep.string().size(), 1024u);
  for (const fs::path& file : {touch(dir_ / "files" / "Install list.plist"), touch(deep / "list.plist")}) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(file.string(), &ref), noErr);
    std::string back;
    ASSERT_EQ(FSRefMakePath(ref, &back), noErr);
    EXPECT_EQ(back, file.string());
  }
}

TEST_F(FileManagerTest, ResolutionFailsWhenTheFileIsGoneOrReplaced) {
  fs::path file = touch(dir_ / "list.plist");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(file.string(), &ref), noErr);
  fs::path keep = touch(dir_ / "keep");  // holds the inode number busy
  fs::rename(file, dir_ / "moved.plist");
  touch(file);  // another file at the recorded path
  std::string back;
  // A file exists at the path and the recorded one lives on under another name, yet neither is
  // accepted: path and identity must both match.
  EXPECT_EQ(FSRefMakePath(ref, &back), fnfErr);
  fs::remove(dir_ / "moved.plist");
  EXPECT_EQ(FSRefMakePath(ref, &back), fnfErr);
  EXPECT_EQ(FSPathMakeRef((dir_ / "absent").string(), &ref), fnfErr);
}

TEST_F(FileManagerTest, ForeignBytesAreNoReference) {
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(touch(dir_ / "f").string(), &ref), noErr);
  std::string back;
  FSRef bad = ref;
  // XOR changes the byte whatever its value was, so the copy surely differs from the valid
  // reference.
  bad.hidden[0] ^= 1;
  EXPECT_EQ(FSRefMakePath(bad, &back), errFSBadFSRef);
  bad = ref;
  bad.hidden[79] = 1;
  EXPECT_EQ(FSRefMakePath(bad, &back), errFSBadFSRef);
  EXPECT_EQ(FSRefMakePath(FSRef{}, &back), errFSBadFSRef);
}

TEST_F(FileManagerTest, EventsFolderIsPrivateAndNeverALink) {
  auto folder = eventsFolder();
  ASSERT_TRUE(folder) << folder.error();
  struct stat st {};
  // lstat describes the entry itself; stat would follow a link and hide it.
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder that already exists with wider permissions must be brought back to 0700 by the next
  // call.
  chmod(folder->c_str(), 0755);
  ASSERT_TRUE(eventsFolder());
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove_all(*folder);
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", *folder);
  // The link leads to a real folder, but it is still refused.
  EXPECT_FALSE(eventsFolder());
}

// Without a runtime folder the events live in the user's own home, never in
// a shared folder where another user could take the name first.
TEST_F(FileManagerTest, EventsFolderWithoutRuntimeFolderIsInTheHome) {
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directory(dir_ / "home");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  auto folder = eventsFolder("refs");
  // HOME is put back before the assertion, because a failed ASSERT leaves the test at once and
  // TearDown restores only the runtime variable.
  setenv("HOME", old_home.c_str(), 1);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, (dir_ / "home" / ".ostrand-events" / "refs").string());
  struct stat st {};
  // The parent of "refs" is checked here, since it has to be private as well.
  ASSERT_EQ(lstat((dir_ / "home" / ".ostrand-events").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

}  // namespace
}  // namespace platform
