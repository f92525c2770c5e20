/*
 * Checks the authorization calls under the policies that OSTRAND_AUTH selects: deny, grant,
 * script, root and pkexec. A test sets the policy, creates a reference, asks for the right to
 * execute, starts tools through that reference and frees it. The tools are stubs that record their
 * arguments, so the records show what was started and how, and an empty record shows that a
 * refusal came before any start. A tool started without a pipe is waited for at once, so its
 * record can be read straight away; one with a pipe is left for the test to read and then reap.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/auth/Authorization.h"
#include "platform/auth/Spawn.h"
#include "platform/foundation/Discard.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ScopedEnv;
using testsupport::StubTools;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Interaction must be allowed for a policy that asks the user; PkexecTest leaves that flag out to
// get a refusal.
constexpr AuthorizationFlags kInstallerFlags =
    kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;

// Asks for the one right that starting tools needs. The set lives on the stack for the length of
// the call, and no granted set is requested, so there is nothing to free.
OSStatus askForAdmin(AuthorizationRef ref, AuthorizationFlags flags = kInstallerFlags) {
  AuthorizationItem item{kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights rights{1, &item};
  return AuthorizationCopyRights(ref, &rights, nullptr, flags, nullptr);
}

class AuthorizationTest : public ::testing::Test {
 protected:
  // Created without rights, so what a reference holds comes from later requests. The caller has to
  // free it; on failure the test is marked and null is returned.
  AuthorizationRef create() {
    AuthorizationRef ref = nullptr;
    EXPECT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &ref),
              errAuthorizationSuccess);
    return ref;
  }
  // args holds the arguments without the program's name. It is taken by value because the call
  // wants writable, null-terminated strings, and these copies last until it returns.
  OSStatus run(AuthorizationRef ref, const char* tool, Strings args, FILE** pipe = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    OSStatus status = AuthorizationExecuteWithPrivilegesPid(ref, tool, 0, argv.data(), pipe, &pid);
    // Waiting here makes sure that the stub has written its record before the test reads it. With
    // a pipe the wait would come too early, as the test still has to read the output, so the
    // process id is kept instead.
    if (status == errAuthorizationSuccess && !pipe)
      platform::discard(waitForProcess(pid),
                        "the answer under test is the authorization's status; this reaps");
    if (status == errAuthorizationSuccess && pipe) pid_ = pid;
    return status;
  }

  TempDir work_;
  // Declared after work_, whose path it takes; members are initialised in the order of
  // declaration.
  StubTools stubs_{work_.path(), RECORD_ARGV};
  // Set by a successful run with a pipe; the test that asked for the pipe has to wait for this
  // process.
  pid_t pid_ = -1;
};

TEST_F(AuthorizationTest, DenyPolicyRefusesEveryRequestAndStartsNothing) {
  ScopedEnv policy("OSTRAND_AUTH", "deny");
  AuthorizationRef ref = create();
  EXPECT_EQ(askForAdmin(ref), errAuthorizationDenied);
  // Starting a tool is refused as well, so a caller that ignores the first answer gets no further.
  EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/x"}), errAuthorizationDenied);
  EXPECT_TRUE(stubs_.runs().empty());
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

TEST_F(AuthorizationTest, GrantPolicyRunsTheTableProgramWithTheArgumentsAsGiven) {
  ScopedEnv policy("OSTRAND_AUTH", "grant");
  AuthorizationRef ref = create();
  EXPECT_EQ(askForAdmin(ref), errAuthorizationSuccess);
  // A shell would split "a b" and expand "$(c);d". The record shows both arriving as one argument
  // each, under the tool's original path although a stub ran.
  EXPECT_EQ(run(ref, "/bin/mv", {"-f", "a b", "$(c);d"}), errAuthorizationSuccess);
  EXPECT_EQ(stubs_.runs(), (std::vector<Strings>{{"/bin/mv", "-f", "a b", "$(c);d"}}));
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

TEST_F(AuthorizationTest, ScriptedPolicyAnswersEachRequestInTurn) {
  ScopedEnv policy("OSTRAND_AUTH", "script");
  // One answer is used up per request. If starting the tool took one too, it would get "cancel"
  // and the next request would see "deny" in place of the expected cancel.
  ScopedEnv answers("OSTRAND_AUTH_ANSWERS", "grant,cancel,deny,grant");
  AuthorizationRef ref = create();
  EXPECT_EQ(askForAdmin(ref), errAuthorizationSuccess);
  // Starting a tool with the right held asks nothing.
  EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/x"}), errAuthorizationSuccess);
  EXPECT_EQ(askForAdmin(ref), errAuthorizationCanceled);
  EXPECT_EQ(askForAdmin(ref), errAuthorizationDenied);
  EXPECT_EQ(askForAdmin(ref), errAuthorizationSuccess);
  EXPECT_EQ(askForAdmin(ref), errAuthorizationSuccess);  // the last answer repeats
  EXPECT_EQ(stubs_.runs().size(), 1u);
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

TEST_F(AuthorizationTest, PipeCarriesTheToolsStandardOutput) {
  ScopedEnv policy("OSTRAND_AUTH", "grant");
  // The recording stub prints this text, which stands for the tool's own output.
  ScopedEnv out("RECORD_ARGV_STDOUT", "first line\nsecond\n");
  AuthorizationRef ref = create();
  FILE* pipe = nullptr;
  ASSERT_EQ(run(ref, "/bin/cp", {"x", "y"}, &pipe), errAuthorizationSuccess);
  ASSERT_NE(pipe, nullptr);
  char line[128];
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "first line\n");
  std::fclose(pipe);
  // The pipe is closed before the wait, so a tool still writing could not hold it up.
  platform::discard(waitForProcess(pid_), "its output was the test; this reaps it");
  AuthorizationFree(ref, 0);
}

// The policy grants, so the refusals here come from the checks on arguments, right names and tool
// paths, not from the policy.
TEST_F(AuthorizationTest, RefusesBadArgumentsUnknownRightsAndToolsOutsideTheTable) {
  ScopedEnv policy("OSTRAND_AUTH", "grant");
  AuthorizationRef ref = create();
  AuthorizationItem other{"system.privilege.taskport", 0, nullptr, 0};
  AuthorizationRights rights{1, &other};
  EXPECT_EQ(AuthorizationCopyRights(ref, &rights, nullptr, kInstallerFlags, nullptr), errAuthorizationDenied);
  // The set is a valid one, so the null reference is what gets refused; the next call does the
  // reverse.
  EXPECT_EQ(AuthorizationCopyRights(nullptr, &rights, nullptr, kInstallerFlags, nullptr),
            errAuthorizationInvalidRef);
  EXPECT_EQ(AuthorizationCopyRights(ref, nullptr, nullptr, kInstallerFlags, nullptr),
            errAuthorizationInvalidSet);
  EXPECT_EQ(run(nullptr, "/bin/rm", {}), errAuthorizationInvalidRef);
  EXPECT_EQ(run(ref, nullptr, {}), errAuthorizationInvalidPointer);
  // A relative path and an absolute path outside the table fail with the same status, while a null
  // tool has its own.
  EXPECT_EQ(run(ref, "relative/tool", {}), errAuthorizationToolExecuteFailure);
  EXPECT_EQ(run(ref, "/no/such/program", {}), errAuthorizationToolExecuteFailure);
  // An original tool path missing from the table never runs as itself.
  ScopedEnv emptyTable("OSTRAND_TOOLS", work_ / "none.plist");
  // The same tool starts in other tests, so the changed table is what stops it here. The setting
  // lasts until the end of the test, and the path does not exist, so nothing would be lost if rm
  // did run.
  EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/nonexistent/x"}), errAuthorizationToolExecuteFailure);
  // Covers all the attempts above together: not one reached a stub.
  EXPECT_TRUE(stubs_.runs().empty());
  AuthorizationFree(ref, 0);
}

TEST_F(AuthorizationTest, CopiedRightsComeBackAsASet) {
  ScopedEnv policy("OSTRAND_AUTH", "grant");
  AuthorizationRef ref = create();
  AuthorizationItem item{kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights rights{1, &item};
  AuthorizationRights* granted = nullptr;
  // The last argument receives a set made by the call. It belongs to the caller and is released
  // with AuthorizationFreeItemSet, apart from the reference.
  ASSERT_EQ(AuthorizationCopyRights(ref, &rights, nullptr, kInstallerFlags, &granted),
            errAuthorizationSuccess);
  ASSERT_NE(granted, nullptr);
  ASSERT_EQ(granted->count, 1u);
  EXPECT_STREQ(granted->items[0].name, kAuthorizationRightExecute);
  EXPECT_EQ(AuthorizationFreeItemSet(granted), errAuthorizationSuccess);
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

TEST_F(AuthorizationTest, RootBackEndGrantsOnlyToRootAndRunsToolsDirectly) {
  ScopedEnv policy("OSTRAND_AUTH", "root");
  AuthorizationRef ref = create();
  // The outcome depends on who runs the tests, so both sides are written out: an ordinary user is
  // refused the right and the tool alike.
  if (::geteuid() != 0) {
    EXPECT_EQ(askForAdmin(ref), errAuthorizationDenied);
    EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/x"}), errAuthorizationDenied);
    EXPECT_TRUE(stubs_.runs().empty());
  } else {
    // Root needs no dialog, so a tool starts even without asking first.
    EXPECT_EQ(run(ref, "/bin/chmod", {"775", "/a b"}), errAuthorizationSuccess);
    // Asking starts no program, so the one record below is that of chmod.
    EXPECT_EQ(askForAdmin(ref), errAuthorizationSuccess);
    EXPECT_EQ(stubs_.runs(), (std::vector<Strings>{{"/bin/chmod", "775", "/a b"}}));
  }
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

// pkexec stands in through the stub: the argv it would be given is the proof.
class PkexecTest : public AuthorizationTest {
 protected:
  // The link gives the recording stub the name pkexec. It is made before the test body, thus
  // before the first request can start it.
  void SetUp() override { fs::create_symlink(RECORD_ARGV, pkexec_); }
  // Stands before program_, which copies this path when it is initialised.
  std::string pkexec_ = work_ / "pkexec";
  ScopedEnv policy_{"OSTRAND_AUTH", "pkexec"};
  ScopedEnv program_{"OSTRAND_PKEXEC", pkexec_};
  // The stub records this path as an argument; the last test replaces it with a real helper.
  ScopedEnv helper_{"OSTRAND_PRIVILEGED_HELPER", "/opt/ostrand/ostrand-run-privileged"};
};

TEST_F(PkexecTest, AuthorizationAsksThroughTheHelperAndMapsPkexecStatuses) {
  struct Case {
    const char* exit;
    OSStatus expected;
  };
  // pkexec exits with 126 when the user dismisses the dialog and with 127 when authorization is
  // refused, so the two must come back as different answers.
  for (const Case& c : {Case{"0", errAuthorizationSuccess}, Case{"126", errAuthorizationCanceled},
                        Case{"127", errAuthorizationDenied}}) {
    ScopedEnv exit("RECORD_ARGV_EXIT", std::string(c.exit));
    // A fresh reference for each status, so the right granted in the first case cannot answer the
    // next. The three records below show that pkexec was asked each time.
    AuthorizationRef ref = create();
    EXPECT_EQ(askForAdmin(ref), c.expected) << c.exit;
    AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
  }
  auto records = testsupport::readRecords(work_ / "records");
  ASSERT_EQ(records.size(), 3u);
  // Asking names no tool: the helper is started with --authorize alone, and its exit status is the
  // answer.
  EXPECT_EQ(records[0], (Strings{pkexec_, "/opt/ostrand/ostrand-run-privileged", "--authorize"}));
}

TEST_F(PkexecTest, WithoutInteractionNothingIsAskedOrRun) {
  AuthorizationRef ref = create();
  // The flags leave out interaction, and pkexec would have to show a dialog, so the request fails
  // before it is started. The tool fails likewise, since the right was not obtained.
  EXPECT_EQ(askForAdmin(ref, kAuthorizationFlagExtendRights), errAuthorizationInteractionNotAllowed);
  EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/x"}), errAuthorizationInteractionNotAllowed);
  EXPECT_TRUE(testsupport::readRecords(work_ / "records").empty());
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

TEST_F(PkexecTest, ToolsGoThroughTheHelperAndProgramsThroughPkexecAlone) {
  AuthorizationRef ref = create();
  ASSERT_EQ(askForAdmin(ref), errAuthorizationSuccess);
  // Drops the record of the --authorize request, so that the two runs below are records 0 and 1.
  stubs_.clear();
  EXPECT_EQ(run(ref, "/bin/rm", {"-rf", "/a b;c"}), errAuthorizationSuccess);
  std::string program = work_ / "Root Command";
  // A program that exists but is not in the tool table; the space in its name shows that the path
  // stays one argument.
  fs::create_symlink(RECORD_ARGV, program);
  EXPECT_EQ(run(ref, program.c_str(), {}), errAuthorizationSuccess);
  auto records = testsupport::readRecords(work_ / "records");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0],
            (Strings{pkexec_, "/opt/ostrand/ostrand-run-privileged", "/bin/rm", "-rf", "/a b;c"}));
  // No helper in between: pkexec gets the program's own path as its single argument.
  EXPECT_EQ(records[1], (Strings{pkexec_, program}));
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

// The whole chain with pkexec standing aside: our helper, its own table and
// a real stand-in, with the tool's output on the pipe.
TEST_F(PkexecTest, TheHelperRunsTheToolAndItsOutputReachesThePipe) {
  // Takes the place of the fixture's helper_ until the test ends; the earlier value is just a path
  // to be recorded.
  ScopedEnv helper("OSTRAND_PRIVILEGED_HELPER", HELPER_PROGRAM);
  ScopedEnv exec("RECORD_ARGV_EXEC", "1");
  TempDir root;
  ScopedEnv rootSetting("OSTRAND_ROOT", root.path());
  ScopedEnv home("HOME", "/Users/tester");
  // Unset, so the cache folder has to come from HOME: /Users/tester gives /Users/tester/.cache/. A
  // value from the machine running the tests could change the answer.
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  AuthorizationRef ref = create();
  ASSERT_EQ(askForAdmin(ref), errAuthorizationSuccess);
  FILE* pipe = nullptr;
  ASSERT_EQ(run(ref, "/usr/bin/getconf", {"DARWIN_USER_CACHE_DIR"}, &pipe), errAuthorizationSuccess);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  // The slash at the end belongs to the expected answer, and the newline is the one fgets keeps.
  EXPECT_STREQ(line, "/Users/tester/.cache/\n");
  std::fclose(pipe);
  platform::discard(waitForProcess(pid_), "its output was the test; this reaps it");
  AuthorizationFree(ref, kAuthorizationFlagDestroyRights);
}

}  // namespace
