/*
 * Checks writing and reading whole files against real temporary folders. The write tests look at
 * the folder afterwards as well as at the file, since a replaced file must leave no helper files
 * beside it. The last test makes calls fail on purpose and looks for the reason in the error text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileIO, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
  testsupport::TempDir dir;
  std::string path = dir / "record.xml";
  // The first text is longer than the second, so a write over the old bytes without replacing the
  // file would leave a tail. Its mode 0775 differs from the default for the same reason.
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("first version, longer"), 0775).ok());
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("second")).ok());
  auto text = platform::readTextFile(path);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "second");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // Only record.xml itself may be left; a forgotten temporary would make this 2.
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode comes from the second call's default, 0644, and is not carried over from the 0775
  // file it replaced.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A crash between creating the temporary file and renaming it leaves the
// temporary behind; the next write of the same file clears old ones of our
// own pattern and nothing else.
TEST(FileIO, AtomicWriteRemovesStaleTemporariesOfThatFileOnly) {
  testsupport::TempDir dir;
  std::string path = dir / "record.xml";
  struct Leftover {
    std::string name;
    bool old;
    bool removed;
  };
  // The pattern is the file's name, ".tmp-" and six characters: "a1B2c3" fits, while "a1B2c3d" has
  // seven and "a1B2c" five. Each row that must stay breaks one condition: age, length or file
  // name.
  const Leftover leftovers[] = {
      {"record.xml.tmp-a1B2c3", true, true},
      {"record.xml.tmp-Zz9Yy8", false, false},  // a writer busy right now
      {"record.xml.tmp-a1B2c3d", true, false},  // not our pattern
      {"other.xml.tmp-a1B2c3", true, false},    // another file's
      {"record.xml.tmp-a1B2c", true, false},
  };
  for (const Leftover& l : leftovers) {
    std::string file = dir.write(l.name, "half");
    if (l.old) {
      // Sets access and modification time an hour back, so the file counts as abandoned without
      // the test having to wait.
      timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
  }
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("whole")).ok());
  for (const Leftover& l : leftovers) {
    EXPECT_EQ(std::filesystem::exists(dir / l.name), !l.removed) << l.name;
  }
  EXPECT_EQ(*platform::readTextFile(path), "whole");
}

TEST(FileIO, ErrorsNameTheFile) {
  testsupport::TempDir dir;
  auto missing = platform::readFile(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing"), std::string::npos);
  EXPECT_FALSE(platform::readFile(dir.path()).ok());  // a folder
  dir.write("big", std::string(100, 'x'));
  // The second argument is the size limit: 100 bytes against 10 must be refused, not cut short.
  auto big = platform::readFile(dir / "big", 10);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("too large"), std::string::npos);
  // Missing parent folders are not created by the write, so it has to fail.
  auto nowhere = platform::writeFileAtomically(dir / "no/such/folder/f", std::string_view("x"));
  EXPECT_FALSE(nowhere.ok());
}

}  // namespace
