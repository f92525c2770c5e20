// A program that fails on a file says which file and why, in the system's
// words, and tells it by its exit status. A file where a folder should be
// gives "Not a directory" whoever runs the test (root included), which no
// program could mistake for "No such file or directory".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(FailureMessages, NameTheFileAndTheSystemsReason) {
  TempDir dir;
  const std::string plain = dir.write("plain", "a file, not a folder");
  const std::string list = dir.write("list.plist", "<plist/>");
  const std::string self = std::to_string(::getpid());  // listens for no events
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    std::vector<std::string> said;  // each on standard error
    std::string notMade = {};       // a path the program must not have made
  };
  const std::vector<Case> cases = {
      {"card in a file",
       {CARDMAKER_PROGRAM, "card", plain + "/card"},
       1,
       {"cardmaker: cannot make the folder " + plain + "/card: Not a directory"}},
      {"card in a missing folder",
       {CARDMAKER_PROGRAM, "card", dir / "missing/card"},
       1,
       {dir / "missing/card", "No such file or directory"},
       dir / "missing"},
      {"launcher copy of a program below a file",
       {README_LAUNCHER_PROGRAM, "--executable", plain + "/Leafwick", "--output", dir / "Copy.app"},
       1,
       {"readme-launcher: the Leafwick program " + plain + "/Leafwick: Not a directory"},
       dir / "Copy.app"},
      {"disc description that is a folder",
       {DISCMAKER_PROGRAM, dir.path()},
       1,
       {dir.path(), "not a regular file"}},
      {"disc description below a file",
       {DISCMAKER_PROGRAM, plain + "/disc.json"},
       1,
       {plain + "/disc.json", "Not a directory"}},
      {"install list below a file",
       {testsupport::executableOf("HUB"), "--installer", dir / "Ostrand.app", "--list", plain + "/list.plist",
        "--area", "Europe", "--zep", "0", "--country", "3"},
       2,
       {plain + "/list.plist", "Not a directory"}},
      {"install parameters to a process that does not listen",
       {testsupport::executableOf("RDQ"), "--send-only", "--to-pid", self, "--list", list, "--area", "Europe",
        "--zep", "0", "--country", "3"},
       1,
       {"cannot send the install parameters to process " + self + ": ", "(error -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = cardmaker::runProgram(c.argv);
    EXPECT_EQ(run.status, c.status) << run.errors;
    for (const std::string& part : c.said) {
      EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors;
    }
    if (!c.notMade.empty()) {
      EXPECT_FALSE(fs::exists(c.notMade));
    }
  }
}

}  // namespace
