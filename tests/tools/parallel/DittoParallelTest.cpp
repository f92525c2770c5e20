// The parallel extraction against libarchive's reader, on a pool of
// threads: built for the ThreadSanitizer run too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/support/StubTools.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ZipFixture.h"
#include "tools/ditto/Extract.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::ZipBuilder;

// The first call, with no buffer, only asks for the size. The l-variants read a link's own
// attributes, not its target's. "<absent>" keeps a missing attribute apart from one with an empty
// value.
std::string attribute(const std::string& path, const std::string& name) {
  ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (size < 0) return "<absent>";
  std::string value(static_cast<size_t>(size), '\0');
  ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  return value;
}

platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// Repeatable pseudo-random bytes: the same length and seed give the same text, so a test can
// rebuild what it expects without keeping it. The arithmetic wraps at 32 bits, and the top byte is
// taken because the low bits of such a generator repeat quickly. The result hardly compresses.
std::string noise(size_t n, uint32_t seed) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    out += static_cast<char>(seed >> 24);
  }
  return out;
}

std::string joinedErrors(const ditto::ExtractResult& r) {
  std::string all;
  for (const auto& e : r.errors) all += e + "\n";
  return all;
}

class DittoParallelTest : public ::testing::Test {
 protected:
  TempDir work_;
  std::string zip_ = work_ / "archive.zip";
};

// Everything an extracted item is made of, one line each, sorted by path.
std::string describeTree(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().lexically_relative(root).string();
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // Folders made only to hold an entry carry the time they were last changed.
    bool archiveTime = st.st_mtime == 1262304000;
    // Only whether the time is the archive's is noted. The exact time of a folder made along the
    // way would differ between two runs and make equal trees look different. The mode includes the
    // file type bits.
    std::string line =
        path + " mode " + std::to_string(st.st_mode) + (archiveTime ? " archive time" : " recent");
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(e.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::string text = testsupport::readText(e.path());
      line +=
          " size " + std::to_string(text.size()) + " hash " + std::to_string(std::hash<std::string>{}(text));
    }
    char names[4096];
    ssize_t n = ::llistxattr(e.path().c_str(), names, sizeof names);
    std::vector<std::string> attrs;
    // The names come one after another, each ended by a zero, so a step is the length of the name
    // plus one. If listing fails, n is -1 and the loop doesn't run.
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1)
      attrs.push_back(names + i);
    // Neither attribute names nor directory entries come in a guaranteed order, so both are sorted
    // before two trees are compared as text.
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& a : attrs)
      line += " " + a + "=" + std::to_string(std::hash<std::string>{}(attribute(e.path(), a)));
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// The parallel extraction makes the very tree libarchive's reader makes,
// entry after entry: contents, folders made for their files, links, modes,
// times and attributes, entries stored, deflated whole and deflated past
// the size inflated at once.
TEST_F(DittoParallelTest, TreeIsTheSequentialTree) {
  platform::AppleDouble info;
  info.attributes = {{"com.apple.quarantine", bytes("0081;4b3a2c00;Safari;")}};
  info.resourceFork = bytes("fork");
  ZipBuilder zip;
  // Locked has no write permission and is listed before the file inside it, so an extraction that
  // applied folder modes at once could not create that file as an ordinary user.
  zip.folder("App.app/").folder("App.app/Contents/", 0700).folder("App.app/Contents/Locked/", 0555);
  zip.file("App.app/Contents/Locked/inside.txt", "written before the folder is locked");
  for (int i = 0; i < 40; ++i) {
    // Odd numbers give noise, even ones a repeated letter: r1 is 1997 bytes that hardly shrink, r2
    // is 5262 times "c". Every third file is executable, so modes differ as well.
    std::string text =
        i % 2 ? noise(1000 + 997 * i, i) : std::string(5000 + 131 * i, static_cast<char>('a' + i % 26));
    zip.file("App.app/Contents/Resources/r" + std::to_string(i) + ".txt", text, i % 3 ? 0644 : 0755);
  }
  // "deep/" is listed only after a file within it, so that folder is first made without an entry
  // and has to receive its mode of 0750 later. large.bin, at 17 MiB and 4096 bytes, is the entry
  // meant to exceed what is inflated at once. The AppleDouble entries come after the files they
  // belong to.
  zip.file("deep/implicit/folders/file.bin", noise(70000, 99))
      .file("empty.txt", "")
      .file("large.bin", std::string(17u << 20, 'L') + noise(4096, 5))
      .link("App.app/Contents/Current", "Resources")
      .link("App.app/Contents/Link to file", "Resources/r1.txt")
      .folder("deep/", 0750)
      .appleDouble("App.app/Contents/Resources", "r2.txt", info)
      .appleDouble("", "empty.txt", info);
  ASSERT_TRUE(zip.write(zip_));
  ZipBuilder stored;
  stored.stored().file("plain/a.txt", noise(3000, 1)).file("plain/b.txt", "b").link("plain/c", "a.txt");
  std::string storedZip = work_ / "stored.zip";
  ASSERT_TRUE(stored.write(storedZip));

  for (const std::string& archive : {std::string(zip_), storedZip}) {
    SCOPED_TRACE(archive);
    ditto::ExtractOptions sequential, parallel;
    sequential.sequential = true;
    parallel.jobs = 3;
    std::string one = work_ / "sequential", two = work_ / "parallel";
    // Both archives use the same two folders, so leftovers of the first would otherwise appear in
    // the trees of the second.
    fs::remove_all(one);
    fs::remove_all(two);
    auto before = ditto::extractZipFile(archive, one, {}, sequential);
    auto after = ditto::extractZipFile(archive, two, {}, parallel);
    EXPECT_TRUE(before.ok) << joinedErrors(before);
    EXPECT_TRUE(after.ok) << joinedErrors(after);
    // Shows that the two runs really took different ways. If both had used the same one, equal
    // trees would prove nothing.
    EXPECT_FALSE(before.fromDirectory);
    EXPECT_TRUE(after.fromDirectory);
    EXPECT_EQ(describeTree(two), describeTree(one));
  }
}

// A damaged entry among many inflated at once: its file is never renamed
// into place, so what was there before stays, no part file is left behind,
// and every other entry is whole.
TEST_F(DittoParallelTest, DamagedEntryLeavesNoPartAndKeepsWhatWasThere) {
  const std::string body = noise(5000, 3);
  ZipBuilder zip;
  // Stored entries keep their bytes as they are, so a piece of the body can be found in the
  // archive file and changed there.
  zip.stored();
  for (int i = 0; i < 30; ++i) zip.file("f" + std::to_string(i), noise(2000 + i, i));
  zip.file("sub/damaged.bin", body);
  ASSERT_TRUE(zip.write(zip_));
  std::string raw = testsupport::readText(zip_);
  size_t at = raw.find(body.substr(2000, 32));
  ASSERT_NE(at, std::string::npos);
  // Flipping one bit leaves every size and header as it was, so only the checksum can reveal the
  // damage.
  raw[at] = static_cast<char>(raw[at] ^ 0x10);
  testsupport::writeText(zip_, raw);

  std::string dest = work_ / "dest";
  fs::create_directories(dest + "/sub");
  testsupport::writeText(dest + "/sub/damaged.bin", "the version before");
  ditto::ExtractOptions options;
  options.jobs = 4;
  auto result = ditto::extractZipFile(zip_, dest, {}, options);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.fromDirectory);
  EXPECT_NE(joinedErrors(result).find("sub/damaged.bin: wrong CRC-32"), std::string::npos)
      << joinedErrors(result);
  EXPECT_EQ(testsupport::readText(dest + "/sub/damaged.bin"), "the version before");
  // The undamaged entries are compared with noise rebuilt from the same lengths and seeds.
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(testsupport::readText(dest + "/f" + std::to_string(i)), noise(2000 + i, i)) << i;
  for (const auto& e : fs::recursive_directory_iterator(dest))
    EXPECT_EQ(e.path().filename().string().rfind(".ditto-part-", 0), std::string::npos) << e.path();
}

// The directory's sizes decide what may be written: an entry whose data
// holds more or less than its directory entry declares is removed.
TEST_F(DittoParallelTest, EntryOfAnotherSizeThanDeclaredIsRemoved) {
  struct Case {
    const char* name;
    uint32_t declared;
    const char* expected;
  };
  const std::string body(300000, 'z');  // deflated whole, to about a thousandth
  // The body is 300000 bytes. Declaring 1000 makes the data run over, and declaring 300001 leaves
  // it a single byte short.
  for (const Case& c : {Case{"smaller", 1000, "more data than the archive declares"},
                        Case{"larger", 300001, "less data than the archive declares"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ZipBuilder().file("keep.txt", "k").file("sized.bin", body).write(zip_));
    std::string raw = testsupport::readText(zip_);
    // Each central directory header starts with this signature, in the order the entries were
    // added. The first match is keep.txt, and searching again 4 bytes further on finds sized.bin.
    size_t central = raw.find(std::string("PK\x01\x02", 4));
    central = raw.find(std::string("PK\x01\x02", 4), central + 4);  // the second entry
    ASSERT_NE(central, std::string::npos);
    // The name follows the 46 fixed bytes of the header. Checking it makes sure that the right
    // entry is about to be changed.
    ASSERT_EQ(raw.compare(central + 46, 9, "sized.bin"), 0);
    // The uncompressed size is at offset 24, lowest byte first: 300001 is 0x000493E1 and is
    // written as E1 93 04 00. The local header and the data stay as they were, so only the
    // directory disagrees.
    for (int k = 0; k < 4; ++k) raw[central + 24 + k] = static_cast<char>((c.declared >> (8 * k)) & 0xFF);
    testsupport::writeText(zip_, raw);
    std::string dest = work_ / c.name;
    auto result = ditto::extractZipFile(zip_, dest);
    EXPECT_TRUE(result.fromDirectory);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(joinedErrors(result).find(std::string("sized.bin: ") + c.expected), std::string::npos)
        << joinedErrors(result);
    EXPECT_FALSE(fs::exists(dest + "/sized.bin"));
    // The entry beside it must still be extracted whole although the run as a whole reports
    // failure.
    EXPECT_EQ(testsupport::readText(dest + "/keep.txt"), "k");
  }
}

}  // namespace
