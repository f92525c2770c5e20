#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileIO, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
  testsupport::TempDir dir;
  std::string path = dir / "record.xml";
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
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(FileIO, ErrorsNameTheFile) {
  testsupport::TempDir dir;
  auto missing = platform::readFile(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing"), std::string::npos);
  EXPECT_FALSE(platform::readFile(dir.path()).ok());  // a folder
  dir.write("big", std::string(100, 'x'));
  auto big = platform::readFile(dir / "big", 10);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("too large"), std::string::npos);
  auto nowhere = platform::writeFileAtomically(dir / "no/such/folder/f", std::string_view("x"));
  EXPECT_FALSE(nowhere.ok());
}

}  // namespace
