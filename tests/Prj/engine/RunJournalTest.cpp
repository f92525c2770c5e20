// The run journal against the files it describes: what a killed run leaves
// (a journal and its temporary folders) is undone at the next start, with
// the user's bytes, modes, links and extended attributes, and a journal
// that cannot be trusted is kept, not acted on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Prj/engine/RunJournal.h"
#include "Prj/engine/SystemServices.h"
#include "Prj/records/RecordsLock.h"
#include "tests/support/RootFixture.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFrameworks = "/Applications/Korvid Utilities/Viewer.app/Contents/Frameworks";
constexpr const char* kAside = "/Users/Shared/Install/ZEPLib";

class RunJournalTest : public enginetest::RootFixture {
 protected:
  std::string read(const std::string& logical) {
    std::ifstream in(real(logical), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The state a run killed right after its set-aside leaves.
  void killedAfterSetAside() {
    write(std::string(kFrameworks) + "/ZEP.framework/ZEP", "user's library");
    ::chmod(real(std::string(kFrameworks) + "/ZEP.framework/ZEP").c_str(), 0751);
    fs::create_symlink("ZEP", real(std::string(kFrameworks) + "/ZEP.framework/Current"));
    ::setxattr(real(std::string(kFrameworks) + "/ZEP.framework/ZEP").c_str(), "user.kept", "yes", 3, 0);
    fs::create_directories(real(kAside));
    auto hold = RecordsLock::acquire({});
    ASSERT_TRUE(hold.ok()) << hold.error();
    RunJournal journal;
    ASSERT_TRUE(journal.noteAside({"The online-service library", kFrameworks, {"ZEP.framework"}, kAside}));
    fs::rename(real(std::string(kFrameworks) + "/ZEP.framework"),
               real(std::string(kAside) + "/ZEP.framework"));
    // The process dies here: nothing removes the journal.
  }
};

TEST_F(RunJournalTest, AKilledRunsSetAsideGoesBackWithEverythingItWas) {
  killedAfterSetAside();
  ASSERT_TRUE(exists(kRunJournalPath));
  Recovery r = recoverInterruptedRun(defaultSystemServices());
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.movedBack, 1);
  const std::string library = std::string(kFrameworks) + "/ZEP.framework/ZEP";
  EXPECT_EQ(read(library), "user's library");
  struct stat st {};
  ASSERT_EQ(::stat(real(library).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(fs::read_symlink(real(std::string(kFrameworks) + "/ZEP.framework/Current")), "ZEP");
  char value[8] = {};
  EXPECT_EQ(::getxattr(real(library).c_str(), "user.kept", value, sizeof value), 3);
  EXPECT_FALSE(exists(kAside));
  EXPECT_FALSE(exists(kRunJournalPath));
  // Nothing left to do the next time.
  EXPECT_FALSE(recoverInterruptedRun(defaultSystemServices()).found);
}

TEST_F(RunJournalTest, TheUsersCopyWinsOverTheKilledRunsNewOne) {
  killedAfterSetAside();
  write(std::string(kFrameworks) + "/ZEP.framework/ZEP", "new library");
  Recovery r = recoverInterruptedRun(defaultSystemServices());
  EXPECT_EQ(r.replacedNewCopies, 1);
  EXPECT_EQ(read(std::string(kFrameworks) + "/ZEP.framework/ZEP"), "user's library");
  EXPECT_FALSE(exists(kAside));
}

TEST_F(RunJournalTest, APutBackDropsItsEntryAndTheLastOneTheFile) {
  auto hold = RecordsLock::acquire({});
  ASSERT_TRUE(hold.ok()) << hold.error();
  RunJournal journal;
  ASSERT_TRUE(journal.noteAside({"The image library", "/A", {"x"}, "/Users/Shared/Install/RIX"}));
  ASSERT_TRUE(journal.noteAside({"A sub-item", "/B", {"y"}, "/Users/Shared/Install/SubItems0"}));
  journal.notePutBack("/Users/Shared/Install/RIX");
  auto text = platform::readPlistFile(real(kRunJournalPath));
  ASSERT_TRUE(text.ok());
  ASSERT_TRUE(text->get("SetAside") && text->get("SetAside")->array());
  ASSERT_EQ(text->get("SetAside")->array()->size(), 1u);
  EXPECT_EQ(text->get("SetAside")->array()->front().stringFor("Temporary"),
            "/Users/Shared/Install/SubItems0");
  journal.notePutBack("/Users/Shared/Install/SubItems0");
  EXPECT_FALSE(exists(kRunJournalPath));
}

TEST_F(RunJournalTest, AJournalThatCannotBeTrustedIsKeptAsideAndNothingIsMoved) {
  const std::string escapes =
      "<plist version=\"1.0\"><dict><key>Version</key><integer>1</integer><key>SetAside</key><array><dict>"
      "<key>Folder</key><string>/Applications</string><key>Names</key><array><string>../../etc</string>"
      "</array><key>Temporary</key><string>/Users/Shared/Install/RIX</string></dict></array></dict></plist>";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"cut short", "<plist version=\"1.0\"><dict><key>Vers"},
               {"another version",
                "<plist version=\"1.0\"><dict><key>Version</key><integer>9</integer></dict></plist>"},
               {"a name that climbs out", escapes}};
  for (const Case& c : cases) {
    write("/Users/Shared/etc/kept", "kept");
    write(kRunJournalPath, c.text);
    Recovery r = recoverInterruptedRun(defaultSystemServices());
    EXPECT_TRUE(r.unreadable) << c.name;
    ASSERT_FALSE(r.keptAs.empty()) << c.name;
    EXPECT_EQ(read(r.keptAs), c.text) << c.name;
    EXPECT_FALSE(exists(kRunJournalPath)) << c.name;
    EXPECT_EQ(read("/Users/Shared/etc/kept"), "kept") << c.name;
    fs::remove(real(r.keptAs));
  }
}

// The folder a set-aside goes back to is made again when it is gone, but
// never through a link planted on the way: the folders are not made at the
// link's target and the user's component stays in its temporary folder.
TEST_F(RunJournalTest, AFolderToPutBackIntoIsNeverMadeThroughALink) {
  killedAfterSetAside();
  const std::string sentinel = testsupport::makeTempDir("ostrand-outside-");
  fs::remove_all(real("/Applications/Korvid Utilities/Viewer.app"));
  fs::create_symlink(sentinel, real("/Applications/Korvid Utilities/Viewer.app"));
  Recovery r = recoverInterruptedRun(defaultSystemServices());
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.movedBack, 0);
  EXPECT_TRUE(fs::is_empty(sentinel));
  ASSERT_EQ(r.keptFolders, std::vector<std::string>{kAside});
  EXPECT_EQ(read(std::string(kAside) + "/ZEP.framework/ZEP"), "user's library");
  fs::remove_all(sentinel);
}

TEST_F(RunJournalTest, AJournalOfAnotherInstallersLiveRunIsLeftToIt) {
  killedAfterSetAside();
  // The other installer: another open of the lock file.
  int fd = ::open(real(kRecordsLockPath).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Recovery r = recoverInterruptedRun(defaultSystemServices());
  ::close(fd);
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(exists(kRunJournalPath));
  EXPECT_TRUE(exists(std::string(kAside) + "/ZEP.framework/ZEP"));
}

}  // namespace
}  // namespace ostrand
