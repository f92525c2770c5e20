#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "tests/support/Faults.h"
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
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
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

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A disk that fails while the new contents are flushed: the write says so,
// and no temporary file stays behind. Up to the rename the old file is
// untouched; once the folder cannot be flushed the rename is done but not
// known to be on the disk, and the file holds one whole version.
TEST(FileIO, FailedFlushesAreReported) {
  struct Case {
    const char* fault;
    const char* error;
    const char* contents;
  };
  const Case cases[] = {
      {"FAULT_FSYNC_FILE_ERROR", "cannot flush ", "old record"},
      {"FAULT_FSYNC_FOLDER_ERROR", "cannot flush the folder of ", "new record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testsupport::TempDir dir;
    std::string path = dir.write("record.xml", "old record");
    auto run = testsupport::runUnderFaults(FAULT_SHIM, ATOMIC_WRITER, {path, "new record"}, {{c.fault, "1"}});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitStatus, 1) << run->errors;
    EXPECT_NE(run->errors.find(c.error + path + ": Input/output error"), std::string::npos) << run->errors;
    EXPECT_EQ(*platform::readTextFile(path), c.contents);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"record.xml"});
  }
}

// The temporary file is closed on exec from its creation: a program started
// by another thread meanwhile must not keep it open. Both the file and its
// folder are flushed.
TEST(FileIO, TemporaryFileIsClosedOnExecAndFlushedWithItsFolder) {
  testsupport::TempDir dir;
  std::string log = dir / "fsync.log";
  auto run = testsupport::runUnderFaults(FAULT_SHIM, ATOMIC_WRITER, {dir / "record.xml", "whole"},
                                         {{"FAULT_FSYNC_LOG", log}});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exitStatus, 0) << run->errors;
  EXPECT_EQ(*platform::readTextFile(dir / "record.xml"), "whole");
  EXPECT_EQ(*platform::readTextFile(log), "file cloexec\nfolder\n");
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

// The errno of the failing call travels with the text, through a caller that
// hands the error on (readTextFile over readFile); a refusal of our own that
// no system call made carries none.
TEST(FileIO, ErrorsCarryTheErrnoOfTheFailedCall) {
  testsupport::TempDir dir;
  dir.write("big", std::string(100, 'x'));
  std::filesystem::create_directories(dir / "taken/inside");
  struct Case {
    const char* what;
    platform::Status status;
    int code;
  };
  auto read = [](const std::string& path, size_t limit = 1 << 20) -> platform::Status {
    auto text = platform::readTextFile(path, limit);
    if (!text) return text.failure();
    return platform::Ok{};
  };
  Case cases[] = {
      {"open of a missing file", read(dir / "missing"), ENOENT},
      {"temporary in a missing folder", platform::writeFileAtomically(dir / "no/f", std::string_view("x")),
       ENOENT},
      {"rename over a folder that holds something",
       platform::writeFileAtomically(dir / "taken", std::string_view("x")), EISDIR},
      {"a folder is not a file", read(dir.path()), 0},
      {"over the size limit", read(dir / "big", 10), 0},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.errorCode(), c.code) << c.what << ": " << c.status.error();
  }
}

}  // namespace
