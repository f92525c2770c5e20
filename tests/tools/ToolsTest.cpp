// The small stand-ins, run as programs the way the installer runs them.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>

#include "platform/auth/Spawn.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "platform/workspace/FileFlags.h"
#include "tests/support/StubTools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// A program that can't be started fails the test here and yields a default ToolRun, so callers
// always have something to read. A non-zero exit status is still an ok result, which the refusal
// checks below depend on. The check is an EXPECT because an ASSERT can't be used in a function
// that returns a value.
platform::ToolRun run(const std::string& program, const std::vector<std::string>& args) {
  auto result = platform::runProgram(program, args);
  EXPECT_TRUE(result.ok()) << program;
  return result.ok() ? *result : platform::ToolRun{};
}

class ToolsTest : public ::testing::Test {
 protected:
  // Must stay the first member: rootSetting_ reads root_.path() in its initialiser, and members
  // are built in the order they are declared. They go in reverse order, so the settings end before
  // the folder does.
  TempDir root_;
  ScopedEnv rootSetting_{"OSTRAND_ROOT", root_.path()};
  ScopedEnv home_{"HOME", "/Users/tester"};
  // Given no value, so that a cache folder set in the environment of whoever runs the tests can't
  // take the place of the one under HOME that the getconf checks expect.
  ScopedEnv cache_{"XDG_CACHE_HOME", std::nullopt};
};

TEST_F(ToolsTest, DefaultsAddsPropertyListFragmentsToArrays) {
  // The path holds numeric character references: &#38; is "&", &#60; is "<" and &#62; is ">". Once
  // parsed, the string is "/Applications/A & B <1>.app/", which is what the stored entry is
  // compared with below.
  const std::string entry =
      "<dict><key>tile-data</key><dict><key>file-data</key><dict><key>_CFURLString</key>"
      "<string>/Applications/A &#38; B "
      "&#60;1&#62;.app/</string><key>_CFURLStringType</key><integer>0</integer>"
      "</dict></dict></dict>";
  EXPECT_EQ(
      run(DEFAULTS_PROGRAM, {"write", "com.apple.dock", "persistent-apps", "-array-add", entry}).exitStatus,
      0);
  // This value isn't a property list fragment, and its bare "&" would be malformed XML. It has to
  // be stored as an ordinary string, not refused.
  EXPECT_EQ(
      run(DEFAULTS_PROGRAM, {"write", "com.apple.dock", "persistent-apps", "-array-add", "plain & text"})
          .exitStatus,
      0);
  // The preferences are found under the temporary root followed by HOME, so the tool has to put
  // the system root in front of the home folder.
  auto dock = platform::readPlistFile(root_ / "Users/tester/Library/Preferences/com.apple.dock.plist");
  ASSERT_TRUE(dock.ok());
  const auto* apps = dock->get("persistent-apps");
  // Fatal, because the lines below index both entries and follow the returned pointers without
  // checking them.
  ASSERT_TRUE(apps && apps->count() == 2);
  EXPECT_EQ(apps->at(0)->get("tile-data")->get("file-data")->stringFor("_CFURLString"),
            "/Applications/A & B <1>.app/");
  EXPECT_EQ(*apps->at(1)->string(), "plain & text");

  auto read = run(DEFAULTS_PROGRAM, {"read", "com.apple.dock", "persistent-apps"});
  EXPECT_EQ(read.exitStatus, 0);
  // The entry went in with numeric references and is printed with named ones, so the output is
  // encoded afresh from the parsed value and isn't the caller's text repeated.
  EXPECT_NE(read.output.find("A &amp; B &lt;1&gt;.app/"), std::string::npos) << read.output;
  // A domain becomes part of a file name, so one that climbs with ".." has to be turned down. The
  // next two calls fail on a domain that does exist: one for an absent key, the other for a verb
  // the tool doesn't take.
  EXPECT_NE(run(DEFAULTS_PROGRAM, {"write", "../../etc/x", "k", "-array-add", "v"}).exitStatus, 0);
  EXPECT_NE(run(DEFAULTS_PROGRAM, {"read", "com.apple.dock", "missing"}).exitStatus, 0);
  EXPECT_NE(run(DEFAULTS_PROGRAM, {"delete", "com.apple.dock"}).exitStatus, 0);
}

TEST_F(ToolsTest, GetconfAnswersTheUserCacheFolderWithASeparator) {
  auto cache = run(GETCONF_PROGRAM, {"DARWIN_USER_CACHE_DIR"});
  EXPECT_EQ(cache.exitStatus, 0);
  // The answer is HOME with "/.cache/" added. Unlike the preferences file above, it doesn't carry
  // the temporary root in front.
  EXPECT_EQ(cache.output, "/Users/tester/.cache/\n");
  auto other = run(GETCONF_PROGRAM, {"PAGESIZE"});
  EXPECT_EQ(other.exitStatus, 0);
  // std::stol stops at the trailing newline, and throws if the output doesn't begin with a number,
  // which also fails the test.
  EXPECT_GT(std::stol(other.output), 0);
}

TEST_F(ToolsTest, ChflagsClearsTheLockedFlag) {
  std::string file = root_ / "locked file";
  testsupport::writeText(file, "x");
  EXPECT_EQ(run(CHFLAGS_PROGRAM, {"nouchg", file}).exitStatus, 0);  // nothing to clear
  EXPECT_NE(run(CHFLAGS_PROGRAM, {"nouchg", root_ / "missing"}).exitStatus, 0);
  EXPECT_NE(run(CHFLAGS_PROGRAM, {"hidden", file}).exitStatus, 0);
  // The order matters: uchg is tried only where the file system supports the flag, and that same
  // call sets the flag which the checks below read and clear. The checks above need no such
  // support, so they have run even when the rest is skipped.
  if (!platform::supportsLockedFlag(file) || run(CHFLAGS_PROGRAM, {"uchg", file}).exitStatus != 0)
    GTEST_SKIP() << "this file system or user cannot set the immutable flag";
  EXPECT_TRUE(platform::isLocked(file));
  EXPECT_EQ(run(CHFLAGS_PROGRAM, {"nouchg", file}).exitStatus, 0);
  EXPECT_FALSE(platform::isLocked(file));
}

TEST_F(ToolsTest, ChflagsTakesPathsAfterTheEndOfOptions) {
  std::string file = root_ / "-h";
  testsupport::writeText(file, "x");
  // "--" is accepted between the flag word and the path, and in the next call before both. An
  // unknown option still fails, and so does a "--" with no path behind it.
  EXPECT_EQ(run(CHFLAGS_PROGRAM, {"-h", "nouchg", "--", file}).exitStatus, 0);
  EXPECT_EQ(run(CHFLAGS_PROGRAM, {"--", "nouchg", file}).exitStatus, 0);
  EXPECT_NE(run(CHFLAGS_PROGRAM, {"-x", "nouchg", file}).exitStatus, 0);
  EXPECT_NE(run(CHFLAGS_PROGRAM, {"nouchg", "--"}).exitStatus, 0);
}

TEST_F(ToolsTest, DittoCopyKeepsAttributesLinksAndMergesFolders) {
  std::string src = root_ / "src", dst = root_ / "dst";
  testsupport::writeText(src + "/App.app/Contents/Info.plist", "new");
  // The length of 2 leaves out the terminating zero. The call needs a file system that keeps
  // "user." attributes; without one the test stops here.
  ASSERT_EQ(
      ::setxattr((src + "/App.app/Contents/Info.plist").c_str(), "user.com.apple.ResourceFork", "rf", 2, 0),
      0);
  fs::create_symlink("Info.plist", src + "/App.app/Contents/Link");
  fs::permissions(src + "/App.app/Contents/Info.plist", static_cast<fs::perms>(0640));
  // The destination already holds one file that the source also has and one that it lacks, so
  // replacing and merging can be told apart: the first must become "new", the second must stay.
  testsupport::writeText(dst + "/App.app/Contents/Info.plist", "old");
  testsupport::writeText(dst + "/App.app/Contents/Other", "kept");

  // The contents of src land directly in dst, so App.app is merged with the one already there and
  // no dst/src appears.
  auto copy = run(DITTO_PROGRAM, {"-rsrc", src, dst});
  EXPECT_EQ(copy.exitStatus, 0) << copy.errors;
  EXPECT_EQ(testsupport::readText(dst + "/App.app/Contents/Info.plist"), "new");
  EXPECT_EQ(testsupport::readText(dst + "/App.app/Contents/Other"), "kept");
  EXPECT_EQ(fs::read_symlink(dst + "/App.app/Contents/Link"), "Info.plist");
  EXPECT_EQ(fs::status(dst + "/App.app/Contents/Info.plist").permissions() & fs::perms::all,
            static_cast<fs::perms>(0640));
  char value[4] = {};
  // getxattr returns the length of the value, 2 for "rf", or -1 if the attribute was not copied.
  EXPECT_EQ(
      ::getxattr((dst + "/App.app/Contents/Info.plist").c_str(), "user.com.apple.ResourceFork", value, 4), 2);

  // Links leading out of the copied folder are left out.
  fs::create_symlink("/etc", src + "/App.app/Contents/absolute");
  // The link sits two folders below src, so two steps up reach src itself and the third leaves it.
  // The ".." link below only reaches App.app, still inside, and so has to be copied.
  fs::create_symlink("../../../outside", src + "/App.app/Contents/climbing");
  fs::create_symlink("..", src + "/App.app/Contents/up");
  EXPECT_EQ(run(DITTO_PROGRAM, {"-rsrc", src, dst}).exitStatus, 0);
  // symlink_status looks at the link itself. A plain exists would follow it, and would report the
  // dangling "climbing" link as absent even if it had been copied.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/App.app/Contents/absolute")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/App.app/Contents/climbing")));
  EXPECT_EQ(fs::read_symlink(dst + "/App.app/Contents/up"), "..");

  // A file copied onto a folder goes inside it.
  EXPECT_EQ(run(DITTO_PROGRAM, {"-rsrc", src + "/App.app/Contents/Info.plist", root_.path()}).exitStatus, 0);
  EXPECT_EQ(testsupport::readText(root_ / "Info.plist"), "new");
  auto missing = run(DITTO_PROGRAM, {"-rsrc", root_ / "missing", dst});
  EXPECT_NE(missing.exitStatus, 0);
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the prefix.
  EXPECT_EQ(missing.errors.rfind("ditto: ", 0), 0u);
  EXPECT_NE(run(DITTO_PROGRAM, {"-x", root_ / "a.zip", dst}).exitStatus, 0);  // only -k archives
}

TEST_F(ToolsTest, PrivilegedHelperRunsOnlyToolsOfItsOwnTable) {
  EXPECT_EQ(run(HELPER_PROGRAM, {"--authorize"}).exitStatus, 0);
  auto refused = run(HELPER_PROGRAM, {"/bin/sh", "-c", "touch pwned"});
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.errors.find("not in the tool table"), std::string::npos);
  EXPECT_FALSE(fs::exists("pwned"));
  // Its table is the one beside it, whatever the caller's settings say.
  ScopedEnv table("OSTRAND_TOOLS", root_ / "evil.plist");
  // The file named by the setting was never written, so a run that succeeds must have taken its
  // table from elsewhere.
  auto cache = run(HELPER_PROGRAM, {"/usr/bin/getconf", "DARWIN_USER_CACHE_DIR"});
  EXPECT_EQ(cache.exitStatus, 0) << cache.errors;
  EXPECT_EQ(cache.output, "/Users/tester/.cache/\n");
  EXPECT_NE(run(HELPER_PROGRAM, {}).exitStatus, 0);
}

// The helper checks every path it is given again, whoever built it: inside
// the system root, no "." or "..", no link on the way, and a link at the end
// only for the tools that act on the link itself.
TEST_F(ToolsTest, PrivilegedHelperRefusesPathsThroughLinksOrOutsideTheRoot) {
  TempDir outside;
  const std::string r = root_.path(), o = outside.path();
  outside.write("victim", "keep");
  outside.write("sub/victim", "keep");
  // A mode far from 777, so that a chmod reaching the file through a link would show in the final
  // checks.
  fs::permissions(o + "/victim", fs::perms(0600));
  root_.write("file", "inside");
  fs::create_directories(r + "/folder");
  fs::create_symlink(o, r + "/link");
  fs::create_symlink(o + "/victim", r + "/filelink");
  struct Case {
    std::vector<std::string> args;
    bool allowed;
  };
  // The cases share one tree and run in order. Removing filelink comes last because the chmod and
  // cp cases need that link. In the path with "/folder/../../", the first ".." leads back to the
  // root and the second to its parent, from where the name of the outside folder leads down again;
  // that reaches the victim when both temporary folders have the same parent.
  const Case cases[] = {
      {{"/bin/rm", "-rf", "--", r + "/link/victim"}, false},
      {{"/bin/rm", "-rf", "--", r + "/link/sub"}, false},
      {{"/bin/rm", "-rf", "--", o + "/victim"}, false},
      {{"/bin/rm", "-rf", "--", r + "/folder/../../" + fs::path(o).filename().string() + "/victim"}, false},
      {{"/bin/rm", "-rf", "--", "victim"}, false},
      {{"/bin/rm", "-rf", r + "/link/victim"}, false},
      {{"/bin/chmod", "777", "--", r + "/filelink"}, false},
      {{"/bin/chmod", "777", "--", r + "/link/victim"}, false},
      {{"/usr/bin/chgrp", "-h", "nogroup", "--", r + "/link/victim"}, false},
      {{"/bin/mv", "-f", "--", r + "/link/victim", r + "/stolen"}, false},
      {{"/bin/mv", "-f", "--", r + "/file", r + "/link"}, false},
      {{"/bin/cp", "-f", "--", r + "/file", r + "/filelink"}, false},
      {{"/bin/mkdir", "--", r + "/link/new"}, false},
      {{"/usr/bin/ditto", "-rsrc", "--", r + "/folder", r + "/link"}, false},
      {{"/bin/mkdir", "--", r + "/folder/new"}, true},
      {{"/bin/rm", "-rf", "--", r + "/filelink"}, true},  // the link itself
  };
  for (const Case& c : cases) {
    auto ran = run(HELPER_PROGRAM, c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    if (c.allowed) {
      EXPECT_EQ(ran.exitStatus, 0) << line << ran.errors;
    } else {
      // The exact status and the word "refused" are both checked, so a tool that was run and
      // failed by itself doesn't pass for a refusal.
      EXPECT_EQ(ran.exitStatus, 77) << line;
      EXPECT_NE(ran.errors.find("refused"), std::string::npos) << line << ran.errors;
    }
  }
  // Exit codes alone don't show that nothing happened, so the outside folder is inspected too:
  // same contents, same mode, nothing removed and nothing added.
  EXPECT_EQ(platform::readFile(o + "/victim").value(), platform::Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::exists(o + "/sub/victim"));
  EXPECT_EQ(fs::status(o + "/victim").permissions(), fs::perms(0600));
  EXPECT_FALSE(fs::exists(o + "/new"));
  EXPECT_TRUE(fs::is_directory(r + "/folder/new"));
  // The link is gone while its target was found intact above, so rm acted on the link and did not
  // follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(r + "/filelink")));
}

}  // namespace
