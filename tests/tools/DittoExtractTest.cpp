/*
 * Checks zip extraction from outside: what lands on disk, what is refused and what the errors say.
 * The fixture's tests write an archive with ZipBuilder, some then change its raw bytes, and
 * extract it into a folder under the test's own temporary directory. Most call the library and
 * read the result's ok flag and error list. Those that need an exit status, a signal, peak memory
 * or a simulated disk run DITTO_PROGRAM as a process of its own. The last test needs no archive
 * and asks the link check directly about a small tree of links.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/auth/Spawn.h"
#include "platform/workspace/Forks.h"
#include "tests/support/Faults.h"
#include "tests/support/StubTools.h"
#include "tests/tools/ZipFixture.h"
#include "tools/ditto/Extract.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::ZipBuilder;

// Reads an extended attribute in two calls, the first with no buffer to learn the size. The l form
// looks at a link itself, not at what it points to. An attribute that is there but empty gives "",
// so it can be told from "<absent>".
std::string attribute(const std::string& path, const std::string& name) {
  ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  // Any failure counts as absent, a missing file or a file system without attributes included.
  if (size < 0) return "<absent>";
  std::string value(static_cast<size_t>(size), '\0');
  ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  return value;
}

platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// One string for all errors, so a test can search for a text without knowing which error carries
// it, and a failed expectation can print them together.
std::string joinedErrors(const ditto::ExtractResult& r) {
  std::string all;
  for (const auto& e : r.errors) all += e + "\n";
  return all;
}

// Bytes that do not compress, so that even a deflated entry holds them as
// they stand and a byte changed in the archive changes the extracted file.
std::string noise(size_t n, uint32_t seed) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // The 32-bit seed wraps on overflow, which is well defined for unsigned numbers, so a seed
    // gives the same bytes in each run. Seed 0 becomes 12345, then 3554416254.
    seed = seed * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after short cycles and
    // would compress. From seed 0 the first two bytes are 0x00 and 0xD3.
    out += static_cast<char>(seed >> 24);
  }
  return out;
}

// The exit status stays -1 until a run has been waited for; the peak is in KiB, the unit Linux
// uses for ru_maxrss.
struct PeakRun {
  int exitStatus = -1;
  long peakKiB = 0;
};

// Runs a program, its output discarded, and measures its peak resident memory.
std::optional<PeakRun> runForPeak(const std::string& program, const std::vector<std::string>& args) {
  // The pointers borrow from program and args, which outlive the call. The casts are there because
  // execv takes non-const pointers, though it does not write through them; the list must end with
  // a null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child leaves by _exit when execv fails, so it neither flushes the test program's buffers a
  // second time nor runs its exit handlers. The parent then sees status 127.
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child. The total for all children would carry over the
  // largest peak of programs run earlier.
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  // A death by signal is folded into the exit status as shells do it: SIGKILL, number 9, gives
  // 137, so it can't pass for a success.
  return PeakRun{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// A new fixture object, and so a new folder, serves each test, which lets the tests reuse the same
// file names. work_ must stay the first member, since the other paths are built from it. dest_ and
// outside_ are only names here; they are siblings, so "../outside" seen from dest_ is outside_.
class DittoExtractTest : public ::testing::Test {
 protected:
  TempDir work_;
  std::string zip_ = work_ / "archive.zip";
  std::string dest_ = work_ / "dest";
  std::string outside_ = work_ / "outside";
};

// An application as the original platform's archiver zips it: files, a
// framework link, and the forks and attributes in "__MACOSX".
TEST_F(DittoExtractTest, ArchiveFromTheOriginalPlatformKeepsForksAndAttributes) {
  platform::AppleDouble info;
  // Finder information has a fixed size of 32 bytes and starts with the four-letter type and
  // creator codes; the rest stays zero.
  std::string finder(32, '\0');
  finder.replace(0, 8, "APPLKorv");
  info.attributes = {{"com.apple.FinderInfo", bytes(finder)},
                     {"com.apple.quarantine", bytes("0081;4b3a2c00;Safari;")},
                     {"trusted.overlay", bytes("x")}};
  info.resourceFork = bytes("small fork");
  platform::AppleDouble icon;
  icon.resourceFork = platform::Bytes(200000, 0xAB);  // beyond what ext4 keeps in attributes
  // The metadata for "Missing" has no file to go with it, and ReadMe.txt lies at the top, where
  // the metadata has no folder part.
  ZipBuilder()
      .folder("Korvid App.app/")
      .folder("Korvid App.app/Contents/")
      .file("Korvid App.app/Contents/Info.plist", "<plist/>")
      .file("Korvid App.app/Contents/MacOS/Korvid App", "binary", 0755)
      .file("Korvid App.app/Contents/Resources/icon.icns", "icns")
      .link("Korvid App.app/Contents/Frameworks/K.framework/Versions/Current", "A")
      .file("Korvid App.app/Contents/Frameworks/K.framework/Versions/A/K", "lib")
      .folder("__MACOSX/")
      .appleDouble("Korvid App.app/Contents", "Info.plist", info)
      .appleDouble("Korvid App.app/Contents/Resources", "icon.icns", icon)
      .appleDouble("Korvid App.app/Contents", "Missing", info)
      .file("ReadMe.txt", "read me")
      .appleDouble("", "ReadMe.txt", info)
      .write(zip_);

  auto result = ditto::extractZipFile(zip_, dest_);
  EXPECT_TRUE(result.ok) << joinedErrors(result);
  std::string app = dest_ + "/Korvid App.app/Contents";
  EXPECT_EQ(testsupport::readText(app + "/Info.plist"), "<plist/>");
  EXPECT_EQ(fs::status(app + "/MacOS/Korvid App").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(app + "/Frameworks/K.framework/Versions/Current"), "A");
  // The metadata folder is used up during extraction and must not appear as a folder of its own.
  EXPECT_FALSE(fs::exists(dest_ + "/__MACOSX"));
  // Metadata alone must not bring a file into being.
  EXPECT_FALSE(fs::exists(app + "/Missing"));

  EXPECT_EQ(attribute(app + "/Info.plist", "user.com.apple.FinderInfo"), finder);
  EXPECT_EQ(attribute(app + "/Info.plist", "user.com.apple.quarantine"), "0081;4b3a2c00;Safari;");
  EXPECT_EQ(attribute(app + "/Info.plist", "user.com.apple.ResourceFork"), "small fork");
  // Whatever the archive calls an attribute, it stays in the user namespace.
  EXPECT_EQ(attribute(app + "/Info.plist", "user.trusted.overlay"), "x");
  EXPECT_EQ(attribute(app + "/Info.plist", "trusted.overlay"), "<absent>");
  EXPECT_EQ(attribute(dest_ + "/ReadMe.txt", "user.com.apple.quarantine"), "0081;4b3a2c00;Safari;");

  std::string iconPath = app + "/Resources/icon.icns";
  // The size is asked through the workspace code, which has to find the fork wherever it was
  // stored.
  EXPECT_EQ(platform::resourceForkSize(iconPath), 200000u);
  // Where a fork of this size does not fit in an attribute, it lies in a "._" file beside the
  // icon. That file is parsed and compared byte for byte, and must be recognised as a companion,
  // not as a file of the user's.
  if (attribute(iconPath, "user.com.apple.ResourceFork") == "<absent>") {
    auto companion = platform::readFile(app + "/Resources/._icon.icns");
    ASSERT_TRUE(companion.ok());
    auto parsed = platform::parseAppleDouble(*companion);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->resourceFork, icon.resourceFork);
    EXPECT_TRUE(platform::isForkCompanion(app + "/Resources/._icon.icns"));
  }
}

// A refused entry must be reported, must write nothing outside the destination and must not stop
// the entries after it.
TEST_F(DittoExtractTest, EntriesThatWouldLeaveTheDestinationAreRefused) {
  struct Case {
    const char* name;
    std::function<void(ZipBuilder&)> add;
    const char* expectedText;
  };
  // The path points into outside_, so a write that did get through would be caught by the same
  // emptiness check as the other cases.
  const std::string absolute = outside_ + "/absolute.txt";
  // Links are judged by where they really lead, not by their spelling. "up/../outside" in d reads
  // as d/outside, but with d/up pointing to ".." it goes to the destination, then its parent, then
  // outside. In the last case "up/../../outside" still reads as a path inside when it is created;
  // d/up arrives afterwards and turns it outward, so the link has to be looked at again and
  // removed.
  const std::vector<Case> cases = {
      {"parent", [](ZipBuilder& z) { z.file("../outside/up.txt", "x"); }, "\"..\""},
      {"deep parent", [](ZipBuilder& z) { z.file("a/b/../../../outside/up.txt", "x"); }, "\"..\""},
      {"absolute", [&](ZipBuilder& z) { z.file(absolute, "x"); }, "absolute path"},
      {"absolute link", [](ZipBuilder& z) { z.link("etc", "/etc").file("etc/passwd", "x"); },
       "absolute path"},
      {"climbing link", [](ZipBuilder& z) { z.link("a/out", "../../outside").file("a/out/f", "x"); },
       "outside"},
      {"link through link",
       [](ZipBuilder& z) { z.link("d/up", "..").link("d/esc", "up/../outside").file("d/esc/f", "x"); },
       "outside"},
      // The first link is harmless until the second one exists.
      {"link made harmful later",
       [](ZipBuilder& z) { z.link("d/esc", "up/../../outside").link("d/up", "..").file("d/esc/f", "x"); },
       "removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share their paths, so a good.txt or a stray file left by one case would decide the
    // checks of the next.
    fs::remove_all(dest_);
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    ZipBuilder zip;
    c.add(zip);
    // Added after the hostile entries, so its presence shows that extraction went on past the
    // refusal.
    zip.file("good.txt", "fine");
    ASSERT_TRUE(zip.write(zip_));
    auto result = ditto::extractZipFile(zip_, dest_);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(joinedErrors(result).find(c.expectedText), std::string::npos) << joinedErrors(result);
    // The message is evaluated only when the check fails, that is when the folder has an entry for
    // the iterator to point at.
    EXPECT_TRUE(fs::is_empty(outside_)) << fs::directory_iterator(outside_)->path();
    EXPECT_FALSE(fs::exists(work_ / "up.txt"));
    EXPECT_EQ(testsupport::readText(dest_ + "/good.txt"), "fine");
    // Links that were kept are tested again against the finished tree, because a later link can
    // change where an earlier one leads. The walk does not descend through links to folders.
    for (const auto& e : fs::recursive_directory_iterator(dest_)) {
      if (!e.is_symlink()) continue;
      auto target = fs::read_symlink(e.path()).string();
      EXPECT_TRUE(ditto::linkStaysInside(dest_, e.path().lexically_relative(dest_).string(), target))
          << e.path();
    }
  }
}

TEST_F(DittoExtractTest, SetIdBitsAreDroppedAndInsideLinksKept) {
  ZipBuilder()
      .file("bin/tool", "x", 06755)
      .link("bin/alias", "tool")
      .link("docs/readme", "../bin/tool")
      .write(zip_);
  auto result = ditto::extractZipFile(zip_, dest_);
  EXPECT_TRUE(result.ok) << joinedErrors(result);
  struct stat st {};
  ASSERT_EQ(::stat((dest_ + "/bin/tool").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits, so 06755 left as it was would show as 06755 and not
  // pass for 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(fs::read_symlink(dest_ + "/docs/readme"), "../bin/tool");
}

// Modes that would let any local user change what the installer put in a
// shared folder are never applied.
TEST_F(DittoExtractTest, NothingIsMadeWorldWritableOrSticky) {
  ZipBuilder()
      .folder("drop/", 01777)
      .file("drop/anyone.txt", "x", 0777)
      .file("drop/tool", "x", 0755)
      .write(zip_);
  auto result = ditto::extractZipFile(zip_, dest_);
  EXPECT_TRUE(result.ok) << joinedErrors(result);
  // Only the sticky bit and write permission for others are taken away: 01777 without 01000 and
  // 0002 is 0775. Group write stays, and 0755 has nothing to lose.
  const std::pair<const char*, mode_t> expected[] = {
      {"drop", 0775}, {"drop/anyone.txt", 0775}, {"drop/tool", 0755}};
  for (const auto& [name, mode] : expected) {
    struct stat st {};
    ASSERT_EQ(::stat((dest_ + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

// A name is used whole or not at all: the library would cut one at a NUL and
// extract it under the shorter name, so the archive is refused; other
// control characters refuse their entry.
TEST_F(DittoExtractTest, NamesWithControlCharactersAreRefused) {
  // The Q holds the place of the NUL. Swapping one byte for another keeps the name lengths and
  // offsets in the archive right, and the CRC covers contents, not names.
  ZipBuilder().file("keep.txt", "k").file("evil.txtQhidden", "e").write(zip_);
  std::string raw = testsupport::readText(zip_);
  // A zip holds each name twice, in the local header and in the central directory, and both must
  // change to agree. Index 8 is the Q after the eight letters of "evil.txt"; once it is replaced
  // the search no longer matches there and moves on.
  for (size_t at = raw.find("evil.txtQ"); at != std::string::npos; at = raw.find("evil.txtQ", at))
    raw[at + 8] = '\0';
  testsupport::writeText(zip_, raw);
  auto result = ditto::extractZipFile(zip_, dest_);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(joinedErrors(result).find("NUL"), std::string::npos) << joinedErrors(result);
  EXPECT_FALSE(fs::exists(dest_ + "/evil.txt"));
  // The same bytes go through the entry point for archives in memory, which must refuse them too.
  auto memory = ditto::extractZipMemory(raw.data(), raw.size(), "in memory", work_ / "dest2");
  EXPECT_FALSE(memory.ok);
  EXPECT_FALSE(fs::exists(work_ / "dest2/evil.txt"));

  ZipBuilder().file("keep.txt", "k").file("line\nbreak.txt", "e").write(zip_);
  result = ditto::extractZipFile(zip_, work_ / "dest3");
  EXPECT_FALSE(result.ok);
  // The newline is written as \x0A, so a name can't break an error over two lines.
  EXPECT_NE(joinedErrors(result).find("line\\x0Abreak.txt: name with a control character refused"),
            std::string::npos)
      << joinedErrors(result);
  EXPECT_TRUE(fs::exists(work_ / "dest3/keep.txt"));
  // Exactly one entry, keep.txt, so the refused name was not written under some altered form
  // either.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "dest3"), fs::directory_iterator()), 1);
}

// An entry cut short must not stay behind at its declared size, looking whole.
TEST_F(DittoExtractTest, EntryStoppedPartWayIsRemoved) {
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 24);
  }
  ZipBuilder().file("first.txt", "whole").file("big.bin", noise).write(zip_);
  ditto::ExtractLimits capped;
  // first.txt takes 5 bytes of the cap, so big.bin, at 300000, runs over it part way through.
  capped.maxBytes = 100000;
  auto result = ditto::extractZipFile(zip_, dest_, capped);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(fs::exists(dest_ + "/first.txt"));
  EXPECT_FALSE(fs::exists(dest_ + "/big.bin")) << fs::file_size(dest_ + "/big.bin") << " bytes left";

  std::string truncated = work_ / "truncated.zip";
  std::string raw = testsupport::readText(zip_);
  // Half the archive ends inside the noise of big.bin and has lost the central directory, which
  // sits at the end. first.txt can then come only from reading the entries from the start.
  testsupport::writeText(truncated, raw.substr(0, raw.size() / 2));
  result = ditto::extractZipFile(truncated, work_ / "dest2");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(fs::exists(work_ / "dest2/first.txt"));
  EXPECT_FALSE(fs::exists(work_ / "dest2/big.bin"))
      << fs::file_size(work_ / "dest2/big.bin") << " bytes left";
}

// SIGTERM, SIGINT or SIGHUP to the tool half-way through slow writes: it
// ends by that signal and leaves no hidden part and no file shorter than
// the archive says, from the central directory on several threads and
// entry after entry alike.
TEST_F(DittoExtractTest, AStopSignalLeavesNoPartAndNoShortFile) {
  constexpr size_t kSize = 1u << 20;  // 16 slow writes each
  ZipBuilder zip;
  for (int i = 0; i < 4; ++i)
    zip.file("f" + std::to_string(i) + ".bin", noise(kSize, static_cast<uint32_t>(i)));
  zip.file("small.txt", "whole").write(zip_);
  const struct {
    const char* what;
    std::vector<std::string> options;
    int signal;
  } cases[] = {{"in parallel", {"--jobs", "4"}, SIGTERM},
               {"entry after entry", {"--sequential"}, SIGTERM},
               {"hung up", {"--jobs", "2"}, SIGHUP},
               {"interrupted", {"--sequential"}, SIGINT}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string dest = work_ / ("stopped-" + std::to_string(n++));
    // In the sanitizer builds the library comes before the sanitizer's run-time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // env sets the variables for the tool alone and then turns into it, keeping its process id, so
    // the signal sent below reaches ditto itself. Options already in ASAN_OPTIONS are kept, with
    // the new one joined on by a colon.
    std::vector<std::string> args = {
        "LD_PRELOAD=" + std::string(FAULT_SHIM),
        "FAULT_SLOW_WRITE_MS=100",
        "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0",
        DITTO_PROGRAM,
        "-x",
        "-k"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {zip_, dest});
    auto child = platform::spawnProgram("/usr/bin/env", args, platform::SpawnOptions{});
    ASSERT_TRUE(child.ok()) << child.error();
    // Under way: some file has its first bytes.
    auto started = [&dest] {
      // The tool creates and renames files during this walk, and dest may not exist yet. With an
      // error code these races count as not started instead of throwing.
      std::error_code ec;
      // small.txt is left out because it may be complete while no large file has begun.
      for (fs::recursive_directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->file_size(ec) > 0 && it->path().filename() != "small.txt")
          return true;
      return false;
    };
    // Waits at most 400 times 10 ms, about four seconds.
    for (int i = 0; i < 400 && !started(); ++i) ::usleep(10000);
    ASSERT_TRUE(started()) << c.what;
    ::kill(child->pid, c.signal);
    auto status = platform::waitForProcess(child->pid);
    ASSERT_TRUE(status.has_value()) << c.what;
    // The raw wait status must show a death by the signal; an ordinary exit with an error code
    // would hide from the caller that the tool was stopped.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.what << ": " << *status;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".ditto-part-")) << c.what << ": " << name;
      // A large file may be missing, but one under its final name must have its full size.
      if (name.ends_with(".bin")) {
        EXPECT_EQ(entry.file_size(), kSize) << c.what << ": " << name;
      }
    }
  }
}

// A ditto ended by SIGKILL leaves its hidden parts for no one: the next
// extraction into those folders removes the files and links named as parts
// of a process that is gone, following no link, and leaves the rest: the
// parts of a running process, names that only look like parts, a folder so
// named, and the folders it does not write into.
TEST_F(DittoExtractTest, PartsOfADeadExtractionAreRemovedByTheNext) {
  // The child must be waited for: until then it remains as a zombie and its process id still
  // counts as taken.
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string deadPart = ".ditto-part-" + std::to_string(dead) + "-";
  // The parent of the test program is alive throughout, so its part belongs to a running process.
  // The extraction runs inside this program, so ownPart carries the extractor's own id.
  const std::string livePart = ".ditto-part-" + std::to_string(::getppid()) + "-4";
  const std::string ownPart = ".ditto-part-" + std::to_string(::getpid()) + "-5";
  ZipBuilder().file("top.txt", "top").file("sub/inner.txt", "inner").write(zip_);
  const std::string sentinel = outside_ + "/sentinel";

  for (bool sequential : {false, true}) {
    const std::string what = sequential ? "entry after entry" : "in parallel";
    const std::string dest = work_ / (sequential ? "sequential" : "parallel");
    fs::create_directories(dest + "/sub");
    fs::create_directories(dest + "/untouched");
    fs::create_directories(outside_);
    testsupport::writeText(sentinel, "keep");
    const std::vector<std::string> gone = {deadPart + "0", "sub/" + deadPart + "12", deadPart + "7"};
    // With 4321 as the dead id, the look-alikes include ".ditto-part-4321-" with no number,
    // ".ditto-part-4321-1x" with a letter after it and ".ditto-part-04321-1" with a leading zero.
    // The one in "untouched" is a true stale name, kept because the archive writes nothing there.
    const std::vector<std::string> kept = {livePart,
                                           "sub/" + livePart,
                                           ownPart,
                                           ".ditto-partial",
                                           ".ditto-part-notapid-x",
                                           deadPart,
                                           deadPart + "1x",
                                           ".ditto-part-0" + std::to_string(dead) + "-1",
                                           "untouched/" + deadPart + "0"};
    // The third name of gone is not written as a file; it becomes the link made below, whose
    // removal must leave the sentinel alone.
    for (const std::string& name : {gone[0], gone[1]}) testsupport::writeText(dest + "/" + name, "stale");
    for (const std::string& name : kept) testsupport::writeText(dest + "/" + name, "kept");
    fs::create_symlink(sentinel, dest + "/" + deadPart + "7");
    fs::create_directories(dest + "/" + deadPart + "9");

    ditto::ExtractOptions options;
    options.sequential = sequential;
    auto result = ditto::extractZipFile(zip_, dest, {}, options);
    ASSERT_TRUE(result.ok) << what << ": " << joinedErrors(result);
    // Confirms that the intended way of reading was used, so the two rounds do not test the same
    // code twice.
    EXPECT_EQ(result.fromDirectory, !sequential) << what;
    EXPECT_EQ(testsupport::readText(dest + "/sub/inner.txt"), "inner") << what;
    // symlink_status looks at the link itself; a plain exists would answer for its target.
    for (const std::string& name : gone)
      EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/" + name))) << what << ": " << name;
    for (const std::string& name : kept)
      EXPECT_TRUE(fs::is_regular_file(dest + "/" + name)) << what << ": " << name;
    EXPECT_TRUE(fs::is_directory(dest + "/" + deadPart + "9")) << what;
    EXPECT_EQ(testsupport::readText(sentinel), "keep") << what;
  }
}

TEST_F(DittoExtractTest, CapsStopArchiveBombs) {
  ZipBuilder().file("a", std::string(5000, 'a')).file("b", "b").file("c", "c").write(zip_);
  // The cap is two and c is the third entry.
  ditto::ExtractLimits fewEntries;
  fewEntries.maxEntries = 2;
  auto result = ditto::extractZipFile(zip_, dest_, fewEntries);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(joinedErrors(result).find("more than 2 entries"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest_ + "/c"));

  ditto::ExtractLimits fewBytes;
  // The cap counts extracted bytes: the 5000 equal letters of a take far less room in the archive,
  // yet exceed 1000 when written.
  fewBytes.maxBytes = 1000;
  result = ditto::extractZipFile(zip_, work_ / "dest2", fewBytes);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(joinedErrors(result).find("exceed 1000 bytes"), std::string::npos);
}

// Without --max-bytes an archive may write what the destination volume has
// free, no more: one that does not fit is stopped, the file it was writing
// is removed, and the error says why.
TEST_F(DittoExtractTest, DefaultCapIsTheFreeSpaceOfTheDestination) {
  ZipBuilder().file("first.txt", "whole").file("big.bin", std::string(300000, 'b')).write(zip_);
  struct Case {
    const char* free;
    bool fits;
  };
  // The two files need 300005 bytes together, more than 131072 and less than 1048576.
  for (const Case& c : {Case{"131072", false}, Case{"1048576", true}}) {
    SCOPED_TRACE(c.free);
    std::string dest = work_ / (std::string("dest-") + c.free);
    // The free space is simulated for the tool's process, so no small volume is needed.
    auto run = testsupport::runUnderFaults(
        FAULT_SHIM, DITTO_PROGRAM, {"-x", "-k", "--rsrc", zip_, dest},
        {{"FAULT_STATVFS_PATH", fs::canonical(work_.path()).string()}, {"FAULT_STATVFS_FREE", c.free}});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, c.fits ? 0 : 1) << run->errors;
    EXPECT_EQ(fs::exists(dest + "/big.bin"), c.fits);
    EXPECT_TRUE(fs::exists(dest + "/first.txt"));
    if (c.fits) {
      EXPECT_EQ(run->errors, "");
      EXPECT_EQ(fs::file_size(dest + "/big.bin"), 300000u);
    } else {
      EXPECT_NE(
          run->errors.find("ditto: " + zip_ + ": contents exceed " + c.free + " bytes, extraction stopped"),
          std::string::npos)
          << run->errors;
      EXPECT_NE(run->errors.find("ditto: big.bin: incomplete, removed"), std::string::npos) << run->errors;
    }
  }
}

TEST_F(DittoExtractTest, DamagedArchivesAreReportedThroughTheErrorText) {
  ZipBuilder().file("a.txt", std::string(4000, 'a')).file("b.txt", "b").write(zip_);
  std::string good = testsupport::readText(zip_);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good;
  // A local header takes 30 bytes and "a.txt" 5, so starting at 40 leaves the signature and first
  // name readable and damages what follows. XOR with a nonzero value changes each byte it touches.
  for (size_t i = 40; i < 200 && i < flipped.size(); ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  const std::vector<Case> cases = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"corrupted", flipped},
      {"not an archive", "this is not a zip file at all"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = work_ / (std::string(c.name) + ".zip");
    testsupport::writeText(bad, c.bytes);
    // The command-line tool: what the installer shows the user.
    auto run = platform::runProgram(DITTO_PROGRAM, {"-x", "-k", "--rsrc", bad, work_ / "damaged"});
    ASSERT_TRUE(run.ok());
    EXPECT_NE(run->exitStatus, 0);
    // rfind from position 0 can match only at the very start, so this asks whether the text begins
    // with the tool's name.
    EXPECT_EQ(run->errors.rfind("ditto: ", 0), 0u) << run->errors;
  }
  // The undamaged archive must pass quietly with the same options, which ties the failures above
  // to the damage.
  auto run = platform::runProgram(DITTO_PROGRAM, {"-x", "-k", "--rsrc", zip_, work_ / "fine"});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->errors, "");
  EXPECT_EQ(run->exitStatus, 0);
}

TEST_F(DittoExtractTest, CommandLineCapsAndOptions) {
  ZipBuilder().file("a", "a").file("b", "b").write(zip_);
  auto capped = platform::runProgram(DITTO_PROGRAM, {"-x", "-k", "--max-entries", "1", zip_, dest_});
  ASSERT_TRUE(capped.ok());
  EXPECT_NE(capped->exitStatus, 0);
  EXPECT_NE(capped->errors.find("ditto: " + zip_ + ": more than 1 entries"), std::string::npos)
      << capped->errors;
  // A negative cap, an unknown option and an archive with neither mode nor destination must each
  // fail with some message.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"-x", "-k", "--max-bytes", "-5", zip_, dest_},
                                             {"-x", "-k", "--frobnicate", zip_, dest_},
                                             {zip_}}) {
    auto run = platform::runProgram(DITTO_PROGRAM, bad);
    ASSERT_TRUE(run.ok());
    EXPECT_NE(run->exitStatus, 0);
    EXPECT_FALSE(run->errors.empty());
  }
}

// An entry whose bytes do not match its CRC is damaged: the file is removed
// (or its attributes not applied) and the archive fails.
TEST_F(DittoExtractTest, EntryWithAWrongCrcIsRemoved) {
  struct Case {
    const char* name;
    bool stored;
    bool attributes;
  };
  // Noise can be found again in the archive even when the entry is deflated, which the search
  // below depends on.
  const std::string body = noise(3000, 7);
  for (const Case& c :
       {Case{"stored", true, false}, Case{"deflated", false, false}, Case{"attributes", true, true}}) {
    SCOPED_TRACE(c.name);
    ZipBuilder zip;
    if (c.stored) zip.stored();
    zip.file("good.txt", "fine");
    if (c.attributes) {
      platform::AppleDouble info;
      info.attributes = {{"com.example.note", bytes(body)}};
      zip.file("damaged.bin", "x").appleDouble("", "damaged.bin", info);
    } else {
      zip.file("damaged.bin", body);
    }
    ASSERT_TRUE(zip.write(zip_));
    std::string raw = testsupport::readText(zip_);
    // Finds the contents by 32 bytes from offset 1000, then flips one bit of byte 1010. Headers
    // and sizes stay right, so the CRC is what gives the damage away.
    size_t at = raw.find(body.substr(1000, 32));
    ASSERT_NE(at, std::string::npos);
    raw[at + 10] = static_cast<char>(raw[at + 10] ^ 0x01);
    testsupport::writeText(zip_, raw);

    std::string dest = work_ / c.name;
    auto result = ditto::extractZipFile(zip_, dest);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(joinedErrors(result).find("CRC"), std::string::npos) << joinedErrors(result);
    EXPECT_EQ(testsupport::readText(dest + "/good.txt"), "fine");
    if (c.attributes) {
      // Here the file's own entry is intact; the damage is in its metadata, which must not be
      // applied.
      EXPECT_TRUE(attribute(dest + "/damaged.bin", "user.com.example.note") == "<absent>");
    } else {
      EXPECT_FALSE(fs::exists(dest + "/damaged.bin"));
    }
  }
}

// Attributes compress to almost nothing: an archive of under a megabyte can
// describe three quarters of a gibibyte. Those of files that never come are not held,
// those of files still to come only up to a cap.
TEST_F(DittoExtractTest, ManyAppleDoubleEntriesDoNotAmplifyMemory) {
  platform::AppleDouble big;
  big.resourceFork = platform::Bytes(16u << 20, 0);
  auto encoded = platform::makeAppleDouble(big);
  ASSERT_TRUE(encoded.ok());
  // The 48 entries share one encoded copy, so the test program does not hold them all itself.
  auto shared = std::make_shared<const std::string>(encoded->begin(), encoded->end());
  ZipBuilder zip;
  for (int i = 0; i < 48; ++i) zip.appleDouble("", "f" + std::to_string(i), shared);
  zip.file("f0", "first").file("f1", "second");  // described before they come
  ASSERT_TRUE(zip.write(zip_));
  // Makes sure the archive is small, or the run would not show any amplification.
  ASSERT_LT(fs::file_size(zip_), 4u << 20);

  auto run = runForPeak(DITTO_PROGRAM, {"-x", "-k", "--rsrc", zip_, dest_});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exitStatus, 0);
  // Holding all the forks would take 48 times 16 MiB, or 768 MiB, so a limit of 512 MiB tells the
  // two behaviours apart.
  EXPECT_LT(run->peakKiB, 512 * 1024) << "peak " << run->peakKiB / 1024 << " MiB";
  EXPECT_EQ(platform::resourceForkSize(dest_ + "/f0"), 16u << 20);
  EXPECT_EQ(platform::resourceForkSize(dest_ + "/f1"), 16u << 20);
  EXPECT_FALSE(fs::exists(dest_ + "/f2"));

  // Read from the start, the attributes of files still to come are held, and
  // beyond the cap refused; from the directory, they are applied once every
  // file is in place, and none is held.
  platform::AppleDouble note;
  note.attributes = {{"com.example.note", bytes(std::string(600, 'n'))}};
  ZipBuilder()
      .file("now.txt", "n")
      .appleDouble("", "now.txt", note)
      .appleDouble("", "later1.txt", note)
      .appleDouble("", "later2.txt", note)
      .file("later1.txt", "1")
      .file("later2.txt", "2")
      .write(zip_);
  ditto::ExtractLimits capped;
  // Read in order, now.txt is already there and takes its attributes at once. Those of later1.txt
  // are held, 600 bytes and a little more; those of later2.txt would bring the total past 1000.
  capped.maxHeldMetadataBytes = 1000;
  const std::string applied = std::string(600, 'n');
  auto result = ditto::extractZipFile(zip_, work_ / "parallel", capped);
  EXPECT_TRUE(result.ok) << joinedErrors(result);
  for (const char* name : {"now.txt", "later1.txt", "later2.txt"})
    EXPECT_EQ(attribute(work_ / ("parallel/" + std::string(name)), "user.com.example.note"), applied) << name;

  ditto::ExtractOptions sequential;
  sequential.sequential = true;
  result = ditto::extractZipFile(zip_, work_ / "capped", capped, sequential);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(joinedErrors(result).find("__MACOSX/._later2.txt: more than 1000 bytes of attributes held"),
            std::string::npos)
      << joinedErrors(result);
  // Only the attributes are given up: the file itself is still written, though the archive counts
  // as failed.
  EXPECT_EQ(testsupport::readText(work_ / "capped/later2.txt"), "2");
  for (const char* name : {"now.txt", "later1.txt"}) {
    EXPECT_EQ(attribute(work_ / ("capped/" + std::string(name)), "user.com.example.note"), applied) << name;
  }
}

TEST(DittoLinks, ResolutionFollowsExistingLinks) {
  TempDir root;
  fs::create_directories(root / "a/b");
  fs::create_symlink("..", root / "a/up");
  fs::create_symlink("b", root / "a/down");
  struct Case {
    const char* link;
    const char* target;
    bool inside;
  };
  // Targets are followed step by step from the link's own folder. From a, "up/.." goes to the root
  // and then above it, so it is outside, though it reads as a; "down/.." goes to a/b and back to
  // a. The long target climbs from a/b to the root, goes down to a/b and returns to the root,
  // which still counts as inside. An empty target is refused.
  for (const Case& c : {Case{"x", "a/b", true}, Case{"a/x", "..", true}, Case{"a/x", "../..", false},
                        Case{"a/x", "up/..", false}, Case{"a/x", "down/..", true}, Case{"a/x", "/a", false},
                        Case{"a/b/x", "../../a/./b/../..", true}, Case{"x", "", false}}) {
    EXPECT_EQ(ditto::linkStaysInside(root.path(), c.link, c.target), c.inside)
        << c.link << " -> " << c.target;
  }
}

}  // namespace
