/*
 * Checks how a command code and one or two paths turn into the start of one external tool with
 * administrator rights. The fixture sets a temporary system root, a granting policy and an admin
 * group through the environment, then lets recording tools note the arguments they get. Calls take
 * logical paths, while the records show the same paths with the root in front. A result of zero
 * tells that the tool was started, not that it succeeded, which the tests with the real tools at
 * the end make visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Prj/services/PrivilegedRunner.h"
#include "platform/auth/ToolTable.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::StubTools;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// A path no shell could pass through unharmed.
const std::string kNasty = "/Applications/My App \"quoted\" 'single' $(touch pwned); rm -rf x/file";
const std::string kOther = "/Library/Target dir; echo `id`";

// Members are built in the order they are declared, and several initializers read work_ or root_,
// so the two directories must stay ahead of the settings and the stubs.
class PrivilegedRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members already exist when SetUp runs, so the rights are asked for under the grant
    // policy. The ASSERT keeps a test body from running without a reference.
    ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults, &auth_),
              0);
  }
  void TearDown() override { platform::AuthorizationFree(auth_, platform::kAuthorizationFlagDestroyRights); }

  // Plain concatenation: the logical path must bring its own leading slash.
  std::string real(const std::string& logical) const { return root_.path() + logical; }

  TempDir work_;
  TempDir root_;
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
  ScopedEnv policy_{"OSTRAND_AUTH", "grant"};
  ScopedEnv group_{"OSTRAND_ADMIN_GROUP", "admin"};
  StubTools stubs_{work_.path(), RECORD_ARGV};
  platform::AuthorizationRef auth_ = nullptr;
};

TEST_F(PrivilegedRunnerTest, EveryCodeHandsItsToolExactlyTheTableArguments) {
  struct Case {
    int code;
    Strings expected;
  };
  // The runner gets the logical paths but the tools must see them below the root, so the expected
  // arguments use the prefixed forms.
  const std::string p = real(kNasty), q = real(kOther);
  // Code 5 is left out because it starts the given path itself rather than a tool from the table;
  // it has its own test below. Only codes 6, 7, 9 and 10 hand over the second path, although the
  // loop passes it for every code.
  const std::vector<Case> cases = {
      {0, {"/usr/bin/chflags", "-h", "nouchg", "--", p}},
      {1, {"/usr/sbin/chown", "-h", platform::loggedInUserName(), "--", p}},
      {2, {"/usr/bin/chgrp", "-h", "admin", "--", p}},
      {3, {"/bin/chmod", "775", "--", p}},
      {4, {"/bin/rm", "-rf", "--", p}},
      {6, {"/bin/mv", "-f", "--", p, q}},
      {7, {"/usr/bin/ditto", "-rsrc", "--", p, q}},
      {8, {"/bin/mkdir", "--", p}},
      {9, {"/bin/cp", "-f", "--", p, q}},
      {10, {"/usr/bin/ditto", "-x", "-k", "--rsrc", "--", p, q}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Without this the count of one run below would include the runs of earlier codes.
    stubs_.clear();
    EXPECT_EQ(exeCommand(kNasty, kOther, auth_, c.code), 0);
    auto runs = stubs_.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], c.expected);
  }
  // A shell would have run the touch inside kNasty in its current directory, so both the work
  // directory and the test's own directory are searched for the file.
  EXPECT_FALSE(fs::exists(work_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// Whatever the caller checked, the runner checks again: a path outside the
// system root or through a link starts no tool; a link at the end is handed
// over only to the tools that act on the link itself.
TEST_F(PrivilegedRunnerTest, PathsThroughALinkOrOutsideTheRootStartNothing) {
  fs::create_directories(real("/Applications"));
  // The link lies inside the root but leads to the work directory outside it, so a check of the
  // path's text alone would accept what lies behind it.
  fs::create_symlink(work_.path(), real("/Applications/link"));
  fs::create_symlink(work_ / "victim", real("/filelink"));
  struct Case {
    int code;
    std::string p, q;
  };
  // The rows cover a link in the middle of a path, a link at its end, a relative path and an empty
  // one, for the source as well as the target. Code 3 is refused on /filelink because chmod
  // changes what a link points to.
  const Case refused[] = {
      {0, "/Applications/link/victim", ""},
      {1, "/Applications/link/victim", ""},
      {2, "/Applications/link/victim", ""},
      {3, "/Applications/link/victim", ""},
      {4, "/Applications/link/victim", ""},
      {8, "/Applications/link/new", ""},
      {4, "relative/victim", ""},
      {4, "", ""},
      {3, "/filelink", ""},
      {6, "/Applications/link/victim", "/taken"},
      {6, "/a", "/Applications/link"},
      {7, "/Applications", "/Applications/link"},
      {9, "/a", "/filelink"},
      {10, "/a.zip", "/Applications/link/x"},
  };
  for (const Case& c : refused) EXPECT_NE(exeCommand(c.p, c.q, auth_, c.code), 0) << c.code << " " << c.p;
  EXPECT_TRUE(stubs_.runs().empty());
  // The same link that code 3 may not touch is accepted for code 4, since rm removes the link and
  // leaves its target alone. The count of one also confirms that the refused calls added no late
  // record.
  EXPECT_EQ(exeCommand("/filelink", "", auth_, 4), 0);
  EXPECT_EQ(stubs_.runs().size(), 1u);
}

TEST_F(PrivilegedRunnerTest, CpCommandIsAForcedCopy) {
  EXPECT_EQ(cpCommand(kNasty, kOther, auth_), 0);
  auto runs = stubs_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (Strings{"/bin/cp", "-f", "--", real(kNasty), real(kOther)}));
}

TEST_F(PrivilegedRunnerTest, ToolHasEndedWhenTheCallReturnsEvenAfterLotsOfOutput) {
  ScopedEnv slow("RECORD_ARGV_SLEEP_MS", "300");
  // 100,000 characters are more than the 64 KiB a pipe commonly holds, so a caller that waited for
  // the tool without reading its output could block for good.
  ScopedEnv chatty("RECORD_ARGV_STDOUT", std::string(100000, 'x') + "\n" + std::string(100, 'y'));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exeCommand("/a", "", auth_, 4), 0);
  // The tool sleeps for 300 ms; the bound is 10 ms lower to allow for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_EQ(stubs_.runs().size(), 1u);
}

TEST_F(PrivilegedRunnerTest, Code5StartsTheProgramItselfAndReturnsWithoutWaiting) {
  const std::string program = "/Volumes/Disc/Setup Tool.app/Root Command; $(x)";
  fs::create_directories(fs::path(real(program)).parent_path());
  // The recorder is linked in under an awkward name, so code 5 has to start it by that path with
  // the spaces, the semicolon and the $(x) intact.
  fs::create_symlink(RECORD_ARGV, real(program));
  ScopedEnv slow("RECORD_ARGV_SLEEP_MS", "1500");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exeCommand(program, "ignored", auth_, 5), 0);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(95));
  EXPECT_LT(took, std::chrono::seconds(3));
  // The program runs on; it has recorded its start, with no arguments.
  for (int i = 0; i < 100 && stubs_.runs().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The polling above ends after about 100 × 10 ms = 1 s even if nothing was recorded; the ASSERT
  // then fails instead of the index below.
  auto records = testsupport::readRecords(work_ / "records");
  ASSERT_EQ(records.size(), 1u);
  // The record holds the program path alone, which shows that the second path given to the call
  // was not passed on.
  EXPECT_EQ(records[0], Strings{real(program)});
}

TEST_F(PrivilegedRunnerTest, RefusedRightsOrUnknownCodesRunNothing) {
  EXPECT_NE(exeCommand("/a", "/b", auth_, 11), 0);
  EXPECT_NE(exeCommand("/a", "/b", auth_, -1), 0);
  EXPECT_NE(exeCommand("", "", auth_, 5), 0);
  {
    ScopedEnv deny("OSTRAND_AUTH", "deny");
    platform::AuthorizationRef refused = nullptr;
    // Creating the reference succeeds even under the deny policy, so the refusal has to come from
    // each command that uses it.
    ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, 0, &refused), 0);
    // The range takes in code 5, so starting a program directly needs the rights as well.
    for (int code = 0; code <= 10; ++code) EXPECT_NE(exeCommand("/a", "/b", refused, code), 0) << code;
    EXPECT_NE(cpCommand("/a", "/b", refused), 0);
    platform::AuthorizationFree(refused, platform::kAuthorizationFlagDestroyRights);
  }
  EXPECT_TRUE(stubs_.runs().empty());
}

// The low 16 bits of the status are read as a signed number, so the sign can change: a status of
// -60002, for example, would come back as 5534. Callers can compare with zero but must cut other
// codes the same way.
TEST_F(PrivilegedRunnerTest, ResultIsTheStartStatusInSixteenBits) {
  EXPECT_EQ(exeCommand("/a", "", nullptr, 4),
            static_cast<int16_t>(platform::errAuthorizationInvalidRef & 0xFFFF));
  // With the tool table missing, valid rights are not enough: the call reports that the tool could
  // not be executed.
  ScopedEnv noTable("OSTRAND_TOOLS", work_ / "missing.plist");
  EXPECT_EQ(exeCommand("/a", "", auth_, 4),
            static_cast<int16_t>(platform::errAuthorizationToolExecuteFailure & 0xFFFF));
}

TEST_F(PrivilegedRunnerTest, SeveralThreadsMayRunCommandsAtOnce) {
  // The delay makes the runs of different threads overlap instead of finishing one after another.
  ScopedEnv slow("RECORD_ARGV_SLEEP_MS", "50");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the
    // failure count is shared and therefore atomic.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        if (exeCommand("/t" + std::to_string(t), "", auth_, 4) != 0) ++failures;
      }
    });
  }
  // The joins must come before the checks: the threads use local variables by reference, and only
  // then are all 4 × 3 = 12 runs done.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(stubs_.runs().size(), 12u);
}

// With the real tools: the exit status is not examined.
class RealToolsTest : public PrivilegedRunnerTest {
 protected:
  // Base members are built first, so this setting is made after those of the stubs and names the
  // real tools from then on.
  ScopedEnv table_{"OSTRAND_TOOLS", BUILD_TOOL_TABLE};
};

TEST_F(RealToolsTest, FailingToolsStillGiveZeroAndChangeNothing) {
  EXPECT_EQ(exeCommand("/does/not/exist", "", auth_, 4), 0);
  // mkdir is called without -p and fails on the missing parent, yet the call gives 0 because the
  // tool did start.
  EXPECT_EQ(exeCommand("/no parent/new folder", "", auth_, 8), 0);
  EXPECT_FALSE(fs::exists(real("/no parent")));
}

TEST_F(RealToolsTest, CommandsDoTheirJobOnPathsWithShellCharacters) {
  const std::string folder = "/Library/A; b $(c) 'd'";
  // The parent must exist before code 8 runs. From here each step works on what the previous ones
  // left: make the folder, copy a file, move the copy, duplicate the folder, set its mode, delete
  // it.
  fs::create_directories(real("/Library"));
  EXPECT_EQ(exeCommand(folder, "", auth_, 8), 0);
  ASSERT_TRUE(fs::is_directory(real(folder)));
  testsupport::writeText(real(folder + "/f \"1\".txt"), "data");
  EXPECT_EQ(exeCommand(folder + "/f \"1\".txt", folder + "/g & h.txt", auth_, 9), 0);
  EXPECT_EQ(testsupport::readText(real(folder + "/g & h.txt")), "data");
  EXPECT_EQ(exeCommand(folder + "/g & h.txt", folder + "/moved", auth_, 6), 0);
  EXPECT_TRUE(fs::exists(real(folder + "/moved")));
  EXPECT_EQ(exeCommand(folder, "/Library/Copy", auth_, 7), 0);
  EXPECT_EQ(testsupport::readText(real("/Library/Copy/moved")), "data");
  EXPECT_EQ(exeCommand(folder, "", auth_, 3), 0);
  // The mask keeps the nine read, write and execute bits, so a set-group-ID bit on the folder
  // would not upset the comparison.
  EXPECT_EQ(fs::status(real(folder)).permissions() & fs::perms::all, static_cast<fs::perms>(0775));
  EXPECT_EQ(exeCommand(folder, "", auth_, 4), 0);
  EXPECT_FALSE(fs::exists(real(folder)));
}

}  // namespace
