// The records' lock against another installer (another open of the lock
// file: flock is per open file, so this process stands in for it), and the
// clearing of a killed writer's temporaries that only its holder may do.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "Prj/records/RecordFile.h"
#include "Prj/records/RecordsLock.h"
#include "tests/Prj/records/RecordsFixture.h"

namespace ostrand {
namespace {

using recordstest::RecordsFixture;

// Tests the lock that guards the record files and the clearing of leftovers that depends on it.
// OtherInstaller holds the lock file through its own descriptor, while RecordsLock::acquire plays
// this process; within() sets how long it may wait and counts the waiting calls. The later tests
// write records with and without a hold and check which temporaries survive.
class RecordsLockTest : public RecordsFixture {
 protected:
  // Another installer's hold on the lock file; released by the destructor.
  struct OtherInstaller {
    int fd = -1;
    explicit OtherInstaller(const std::string& real) {
      std::filesystem::create_directories(std::filesystem::path(real).parent_path());
      fd = ::open(real.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0);
      // Without waiting, a lock that is still held fails the check at once instead of hanging the
      // test.
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the descriptor gives up the lock. It is reset to -1 so that the destructor does not
    // close the same number again after an early release.
    void release() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    ~OtherInstaller() { release(); }
  };
  static RecordsLock::Options within(double seconds, int* waited = nullptr) {
    RecordsLock::Options options;
    options.timeoutSeconds = seconds;
    // The counter is captured as a pointer, so it must outlive the call to acquire.
    if (waited) options.waiting = [waited] { ++*waited; };
    return options;
  }
};

TEST_F(RecordsLockTest, ASecondInstallerWaitsThenGivesUpOrGetsTheLockWhenItIsFree) {
  OtherInstaller other(real(kRecordsLockPath));
  int waited = 0;
  auto refused = RecordsLock::acquire(within(0.3, &waited));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("another installer"), std::string::npos) << refused.error();
  EXPECT_EQ(waited, 1) << "the wait is told once";
  EXPECT_FALSE(RecordsLock::heldByThisProcess());

  // Frees the lock after 200 ms, well inside the 30 seconds the next acquire may wait, so that
  // acquire has to wait first and then succeeds.
  std::thread releaser([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.release();
  });
  waited = 0;
  auto hold = RecordsLock::acquire(within(30, &waited));
  // Joined before the assertion: a failed ASSERT leaves the test, and destroying a thread that is
  // still joinable ends the program.
  releaser.join();
  ASSERT_TRUE(hold.ok()) << hold.error();
  EXPECT_EQ(waited, 1);
  EXPECT_TRUE(RecordsLock::heldByThisProcess());
}

TEST_F(RecordsLockTest, OneProcessSharesItsHoldAndTheLastHoldReleasesIt) {
  {
    auto first = RecordsLock::acquire(within(0));
    ASSERT_TRUE(first.ok()) << first.error();
    // With a timeout of 0 there is no time to wait, so this succeeds only if the process's own
    // hold is shared.
    auto second = RecordsLock::acquire(within(0));
    ASSERT_TRUE(second.ok()) << "the process's own hold never waits for itself";
    EXPECT_EQ(first->get(), second->get());
    int fd = ::open(real(kRecordsLockPath).c_str(), O_RDONLY | O_CLOEXEC);
    // This descriptor comes from a separate open, so it competes for the lock as another process
    // would.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "another installer cannot have it meanwhile";
    ::close(fd);
  }
  // Both holds ended with the block above, the second one first; only now is the lock free.
  EXPECT_FALSE(RecordsLock::heldByThisProcess());
  OtherInstaller other(real(kRecordsLockPath));  // free again: it gets it at once
}

TEST_F(RecordsLockTest, AWriterUnderTheLockClearsOnlyAKilledWritersTemporariesOfItsRecord) {
  const std::string record = "/Library/Preferences/com.korvid.ic_installer.plist";
  struct Case {
    const char* name;
    bool removed;
  };
  // A temporary is a dot, the record's name, a dot, and then exactly 6 or 12 letters and digits.
  // "Ab3dE" has 5, "unreadable" has 10, and "Ab3-E6" has 6 but includes a hyphen, so all three
  // stay.
  const Case cases[] = {
      {".com.korvid.ic_installer.plist.Ab3dE6", true},        // mkstemp's
      {".com.korvid.ic_installer.plist.Ab3dE6Gh9jK1", true},  // the privileged writer's
      {".com.korvid.ic_installer.plist.unreadable", false},
      {".com.korvid.ic_installer.plist.Ab3dE", false},
      {".com.korvid.ic_installer.plist.Ab3-E6", false},
      {".com.korvid.ic_autoupdatelog.dat.Ab3dE6", false},  // another record's, maybe in flight
      {"com.korvid.ic_installer.plist.Ab3dE6", false},
  };
  for (const Case& c : cases) write(std::string("/Library/Preferences/") + c.name, "half");

  // Without the lock the write itself succeeds but clears nothing, as a temporary could belong to
  // a writer still at work.
  ASSERT_TRUE(replaceRecordFile(record, platform::Bytes{'a'}).ok());
  for (const Case& c : cases)
    EXPECT_TRUE(exists(std::string("/Library/Preferences/") + c.name)) << c.name << ": not without the lock";

  auto hold = RecordsLock::acquire(within(0));
  ASSERT_TRUE(hold.ok()) << hold.error();
  ASSERT_TRUE(replaceRecordFile(record, platform::Bytes{'b'}).ok());
  for (const Case& c : cases)
    EXPECT_EQ(exists(std::string("/Library/Preferences/") + c.name), !c.removed) << c.name;
  EXPECT_EQ(read(record), "b");
}

TEST_F(RecordsLockTest, ALinkOrFolderUnderATemporarysNameIsLeftAlone) {
  const std::string record = "/Library/Preferences/com.korvid.ic_installer.plist";
  write("/elsewhere/kept", "kept");
  // "Folder" and "LinkTo" are six letters each, so both names fit the pattern and only the kind of
  // entry keeps them from being removed.
  std::filesystem::create_directories(real("/Library/Preferences/.com.korvid.ic_installer.plist.Folder"));
  std::filesystem::create_symlink(real("/elsewhere/kept"),
                                  real("/Library/Preferences/.com.korvid.ic_installer.plist.LinkTo"));
  auto hold = RecordsLock::acquire(within(0));
  ASSERT_TRUE(hold.ok()) << hold.error();
  EXPECT_EQ(removeRecordLeftovers(record), 0);
  EXPECT_TRUE(exists("/Library/Preferences/.com.korvid.ic_installer.plist.Folder"));
  EXPECT_TRUE(exists("/Library/Preferences/.com.korvid.ic_installer.plist.LinkTo"));
  // The file behind the link must be untouched as well.
  EXPECT_EQ(read("/elsewhere/kept"), "kept");
}

}  // namespace
}  // namespace ostrand
