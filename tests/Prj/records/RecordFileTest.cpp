// Replacing a record file: with our own rights, and through the privileged
// runner, whose tools' outcome is checked on disk rather than trusted.
#include <gtest/gtest.h>

#include <filesystem>

#include "Prj/records/RecordFile.h"
#include "tests/Prj/records/RecordsFixture.h"
#include "tests/support/FakeServices.h"

namespace recordstest {
namespace {

namespace fs = std::filesystem;
using ostrand::RecordWrite;

// Tests how a record file is replaced and how an unreadable one is kept. Runner stands in for the
// privileged tools: it logs each command as text and can be told to skip the copy, so a test can
// compare what was asked for with what is really in the folder. Paths such as this one are
// logical; the functions under test get them as they are, while the checks on disk go through
// real().
constexpr const char* kLog = "/Library/Preferences/com.korvid.ic_installer.plist";

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// The fake runner, with the forced copy the record writer needs.
class Runner : public enginetest::FakeServices {
 public:
  // When false, the copy still reports success but nothing reaches the disk.
  bool copies = true;
  // Handles only the copy and leaves every other code to the base class. The call is logged even
  // when the copy is switched off, in the "exe 9 source target" form the tests match.
  int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef auth,
                     PrivilegedCode code) override {
    if (code != PrivilegedCode::Copy) return FakeServices::exeCommand(p, q, auth, code);
    calls.push_back("exe 9 " + p + " " + q);
    // The error code keeps a failed copy from throwing, and 0 is returned regardless, so the
    // caller can learn of the failure only by looking at the disk.
    std::error_code ec;
    if (copies) fs::copy_file(real(p), real(q), fs::copy_options::overwrite_existing, ec);
    return 0;
  }
};

class RecordFileTest : public RecordsFixture {
 protected:
  // Hidden files are listed too, so a leftover temporary with a leading dot shows up. The names
  // are sorted because a directory iterator promises no order.
  std::vector<std::string> folderEntries(const std::string& logical) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(real(logical))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  Runner runner;
  int token = 0;
  // Gives a handle that is not null; no real authorization stands behind it.
  platform::AuthorizationRef auth() { return reinterpret_cast<platform::AuthorizationRef>(&token); }
};

TEST_F(RecordFileTest, OwnRightsReplaceTheFileWholeWithMode775) {
  write(kLog, "old");
  ASSERT_TRUE(ostrand::replaceRecordFile(kLog, bytesOf("new")).ok());
  EXPECT_EQ(read(kLog), "new");
  // The mode must not depend on the umask: with a umask of 022, a file merely created with 0775
  // would end up as 0755.
  EXPECT_EQ(fs::status(real(kLog)).permissions() & fs::perms::all, fs::perms(0775));
  // The record is the only entry, so no temporary file was left beside it.
  EXPECT_EQ(folderEntries("/Library/Preferences"), std::vector<std::string>{"com.korvid.ic_installer.plist"});
}

TEST_F(RecordFileTest, AMissingFolderIsMadeAndAFolderInThePlaceIsNeverWrittenInto) {
  // Two levels, New and Folder, are missing here, so making just the parent would not be enough.
  ASSERT_TRUE(ostrand::replaceRecordFile("/Library/New/Folder/list.xml", bytesOf("x")).ok());
  EXPECT_EQ(read("/Library/New/Folder/list.xml"), "x");
  fs::create_directories(real(kLog));
  // Rights and a runner are passed on purpose: the privileged way is open, so an empty call list
  // means it was not taken.
  auto put = ostrand::replaceRecordFile(kLog, bytesOf("x"), RecordWrite{auth(), &runner});
  EXPECT_FALSE(put.ok());
  EXPECT_TRUE(runner.calls.empty()) << "nothing privileged is tried on a folder";
  EXPECT_TRUE(fs::is_directory(real(kLog)));
}

TEST_F(RecordFileTest, PrivilegedCopyToAFreshNameThenOneRename) {
  write(kLog, "old");
  ASSERT_TRUE(
      ostrand::replaceRecordFileWithPrivileges(kLog, bytesOf("new"), RecordWrite{auth(), &runner}).ok());
  EXPECT_EQ(read(kLog), "new");
  // One copy and one rename. The copy goes to a hidden name in the record's own folder, so the old
  // record stays whole until the rename puts the new one in its place.
  ASSERT_EQ(runner.calls.size(), 2u);
  // cp -f OWN-TEMP /Library/Preferences/.com.korvid.ic_installer.plist.XXXXXXXXXXXX
  EXPECT_TRUE(runner.calls[0].starts_with("exe 9 /tmp/com.korvid.ic_installer.plist.")) << runner.calls[0];
  EXPECT_NE(runner.calls[0].find(" /Library/Preferences/.com.korvid.ic_installer.plist."), std::string::npos)
      << runner.calls[0];
  EXPECT_TRUE(runner.calls[1].starts_with("exe 6 /Library/Preferences/.com.korvid.ic_installer.plist."))
      << runner.calls[1];
  EXPECT_TRUE(runner.calls[1].ends_with(std::string(" ") + kLog)) << runner.calls[1];
  EXPECT_EQ(folderEntries("/Library/Preferences"), std::vector<std::string>{"com.korvid.ic_installer.plist"});
  // The folder may not exist at all, and listing a missing folder would throw, so that is asked
  // first.
  EXPECT_FALSE(fs::exists(real("/tmp")) && !folderEntries("/tmp").empty())
      << "our own temporary file is gone";
}

TEST_F(RecordFileTest, APrivilegedToolThatDidNothingIsAFailureAndTheOldFileStays) {
  write(kLog, "old");
  // The tool will answer 0 without having copied anything, so the failure expected below can only
  // come from a check on disk.
  runner.copies = false;
  auto put = ostrand::replaceRecordFileWithPrivileges(kLog, bytesOf("new"), RecordWrite{auth(), &runner});
  EXPECT_FALSE(put.ok());
  EXPECT_EQ(read(kLog), "old");
  EXPECT_EQ(runner.callsStartingWith("exe 6").size(), 0u) << "nothing is renamed over the old file";
}

TEST_F(RecordFileTest, UnreadableRecordsAreKeptBesideThemselves) {
  // The escape ends before the g, which is not a hex digit, so the text starts with a byte of
  // value 1.
  write(kLog, "\x01garbage");
  auto kept = ostrand::keepBesideAsUnreadable(kLog);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(kept->starts_with(std::string(kLog) + ".unreadable-")) << *kept;
  EXPECT_EQ(read(*kept), "\x01garbage");
  EXPECT_EQ(read(kLog), "\x01garbage") << "the record itself stays until it is replaced";
  auto again = ostrand::keepBesideAsUnreadable(kLog);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *kept) << "a second copy in the same second gets a name of its own";
}

// A folder whose status cannot be read (a link to itself: every status call
// below it fails with ELOOP, whoever runs the test) is an error the caller is
// told, at each step that asks for a status, never an exception.
TEST_F(RecordFileTest, AStatusThatCannotBeReadIsAnErrorNotAnException) {
  fs::create_directories(real("/Library"));
  // The link's target is its own name, relative to its own folder, so following it never ends.
  fs::create_directory_symlink("Loop", real("/Library/Loop"));
  const std::string record = "/Library/Loop/com.korvid.ic_installer.plist";
  // Declared outside the macro so that the result of the assignment can still be checked after it.
  platform::Status put = platform::Error{"not tried"};
  EXPECT_NO_THROW(
      put = ostrand::replaceRecordFileWithPrivileges(record, bytesOf("new"), RecordWrite{auth(), &runner}));
  EXPECT_FALSE(put.ok());
  // The leftover whose status could not be read is removed as well.
  EXPECT_EQ(runner.callsStartingWith("exe 4 /Library/Loop/.com.korvid.ic_installer.plist.").size(), 1u);
  platform::Result<std::string> kept = platform::Error{"not tried"};
  EXPECT_NO_THROW(kept = ostrand::keepBesideAsUnreadable(record));
  EXPECT_FALSE(kept.ok());
}

}  // namespace
}  // namespace recordstest
