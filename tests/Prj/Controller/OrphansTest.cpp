// No program of the family is left behind waiting: the peers check what they
// can before they launch the installer and end what they launched when they
// fail, and an installer whose launcher is gone before it sent the
// parameters ends by itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/events/ProcessRegistry.h"
#include "tests/support/PeerProcess.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kList = "/Volumes/Disc/Mac/list.plist";

bool hasLine(const std::vector<json>& lines, const std::string& key) {
  for (const auto& l : lines) {
    if (l.contains(key)) return true;
  }
  return false;
}

// Gone, or ended and waiting only to be collected by whoever adopted it.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

bool endsWithin(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Orphans : public ::testing::Test {
 protected:
  void SetUp() override { writeInstallList(machine, kList); }
  void TearDown() override {
    // An installer the code under test failed to end must not outlive us.
    for (pid_t pid : strays) {
      if (!ended(pid)) ::kill(pid, SIGKILL);
    }
  }
  Machine machine;
  std::vector<pid_t> strays;
};

TEST_F(Orphans, ParametersThatCannotBeSentLaunchNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"list that does not exist",
       {"--list", "/Volumes/Disc/Mac/none.plist", "--zep", "0", "--country", "3"}},
      {"online-service flag that is no number", {"--list", kList, "--zep", "yes", "--country", "3"}},
      {"country index that is no number", {"--list", kList, "--zep", "0", "--country", "3a"}},
      {"left-out parameter the event does not have",
       {"--list", kList, "--zep", "0", "--country", "3", "--omit", "XxPr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--installer", appPath("Ostrand"), "--area", "Europe", "--wait"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PeerProcess hub(executableOf("HUB"), args, machine.env());
    auto lines = hub.remainingLines();
    EXPECT_EQ(hub.wait(), 2);
    EXPECT_FALSE(hasLine(lines, "launched"));
    EXPECT_TRUE(machine.transcript().empty());  // the installer never ran
  }
}

// A program that never listens for events stands in for an installer that
// hangs at start-up.
TEST_F(Orphans, InstallerThatNeverListensIsEnded) {
  fs::path app = machine.dir() / "Mute.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::path pidfile = machine.dir() / "mute.pid";
  std::ofstream(app / "Contents/MacOS/Mute")
      << "#!/bin/sh\necho $$ > '" << pidfile.string() << "'\nexec sleep 60\n";
  fs::permissions(app / "Contents/MacOS/Mute", fs::perms::owner_all);
  struct Case {
    const char* peer;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"HUB",
       {"--installer", app.string(), "--list", kList, "--area", "Europe", "--zep", "0", "--country", "3",
        "--start-timeout", "1"}},
      {"Deltaflow",
       {"--installer", app.string(), "--hide-progress-bar", "--send-aupr", "--start-timeout", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    fs::remove(pidfile);
    PeerProcess peer(executableOf(c.peer), c.args, machine.env());
    auto launched = peer.lineWith("launched");
    ASSERT_TRUE(launched);
    pid_t mute = (*launched)["launched"];
    strays.push_back(mute);
    auto lines = peer.remainingLines();
    EXPECT_EQ(peer.wait(), 1);
    EXPECT_TRUE(hasLine(lines, "ended"));
    EXPECT_TRUE(ended(mute));
  }
}

TEST_F(Orphans, InstallerEndsWhenItsLauncherEndsBeforeTheParameters) {
  struct Case {
    const char* what;
    std::string peer;
    std::vector<std::string> args;
    int status;
    const char* started;  // what the transcript shows once start-up is over, if anything
  };
  std::string never = (machine.dir() / "never").string();
  const Case cases[] = {
      {"parent installer gone before 'TheP'",
       "HUB",
       {"--installer", appPath("Ostrand"), "--list", kList, "--area", "Europe", "--zep", "0", "--country",
        "3", "--wait", "--hold-file", never},
       1,  // nothing installed
       "activate"},
      {"updater gone before 'AuPr'",
       "Deltaflow",
       {"--installer", appPath("Ostrand"), "--hide-progress-bar"},
       100,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(machine.dir() / "transcript.jsonl");
    PeerProcess launcher(executableOf(c.peer), c.args, machine.env());
    auto launched = launcher.lineWith("launched");
    ASSERT_TRUE(launched);
    pid_t installer = (*launched)["launched"];
    strays.push_back(installer);
    // Once the installer has accepted its launcher and listens, the launcher
    // disappears without a word.
    setenv("XDG_RUNTIME_DIR", machine.runtime().c_str(), 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!platform::isRegistered(installer) || (c.started && machine.transcriptOf(c.started).empty())) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    launcher.kill();
    EXPECT_TRUE(endsWithin(installer, std::chrono::seconds(10)));
    auto exits = machine.transcriptOf("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["status"], c.status);
    EXPECT_TRUE(machine.transcriptOf("dialog").empty());  // nobody is there to answer
  }
}

}  // namespace
}  // namespace ostrand::testing
