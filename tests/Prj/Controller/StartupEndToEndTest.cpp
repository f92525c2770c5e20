// The real installer driven by the real peers, headless, in a machine of its
// own per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/events/AEDispatch.h"
#include "tests/support/PeerProcess.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The path as the programs under test see it; machine.real() gives the place where the file really
// lies.
const std::string kList = "/Volumes/Disc/Mac/list.plist";

// Options for a complete set of parameters. The extra ones go last, which matters for a caller
// that passes "--" followed by arguments meant for the installer itself.
std::vector<std::string> theP(const std::string& list, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--list", list, "--area", "Europe", "--zep", "0", "--country", "3"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> launch(const std::string& list, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--installer", appPath("Ostrand")};
  auto rest = theP(list, std::move(extra));
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// Each comparison adds 0 or 1. Lines without a class or an ID, such as "launched" or "holding",
// fall back to an empty string and don't count.
int quitEvents(const std::vector<json>& lines) {
  int n = 0;
  for (const auto& l : lines) n += l.value("class", "") == "aevt" && l.value("id", "") == "quit";
  return n;
}

// The list of these runs holds one item that names nothing to install, so
// every run ends with the installer's failure status whatever start-up did,
// and a launcher that waits passes it on.
constexpr int kNothingInstalled = 1;

// Each test gets a fresh fixture and so a machine of its own. Within one test the transcript keeps
// growing, so a test that starts the installer more than once removes the file between runs, or
// its counts would include the earlier run.
class StartupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { writeInstallList(machine, kList); }
  // Waits for the launcher to end (with the installer's status); the quit
  // requests it got.
  int finish(PeerProcess& hub, const std::string& context = {}) {
    auto lines = hub.remainingLines();
    EXPECT_EQ(hub.wait(), kNothingInstalled) << context;
    return quitEvents(lines);
  }
  // The text of the one dialog the user saw.
  std::string onlyDialog(const std::string& context = {}) {
    auto dialogs = machine.transcriptOf("dialog");
    // A fatal assertion can't be used in a function that returns a value, so the next line guards
    // the index itself and returns an empty text, which then fails the caller's comparison too.
    EXPECT_EQ(dialogs.size(), 1u) << context;
    return dialogs.empty() ? std::string() : dialogs[0]["text"].get<std::string>();
  }
  Machine machine;
};

TEST_F(StartupEndToEnd, LauncherHandsOverAndIsAskedToQuit) {
  for (const char* launcher : {"HUB", "RDQ"}) {
    // Both launchers share one machine; without this the second round would find two exits and two
    // results.
    fs::remove(machine.dir() / "transcript.jsonl");
    PeerProcess hub(executableOf(launcher), launch(kList, {"--wait"}), machine.env());
    auto lines = hub.remainingLines();
    EXPECT_EQ(hub.wait(), kNothingInstalled) << launcher;
    EXPECT_EQ(quitEvents(lines), 1) << launcher;
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(machine.transcriptOf("dialog").empty()) << machine.transcriptOf("dialog").front().dump();
    auto pages = machine.transcriptOf("page");
    ASSERT_FALSE(pages.empty());
    // The run goes from the first page to the last, even though nothing gets installed.
    EXPECT_EQ(pages.front()["id"], "1");
    EXPECT_EQ(pages.back()["id"], "3");
    EXPECT_EQ(machine.transcriptOf("results").size(), 1u);
    auto exits = machine.transcriptOf("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["status"], kNothingInstalled);
  }
}

TEST_F(StartupEndToEnd, ParametersFromAnotherProcessAreRefusedAndTheLauncherStillWorks) {
  // The forged event names a list that does not exist: if it were taken,
  // the installer would report error 8 and end.
  fs::create_directories(machine.real("/Volumes/Disc/Mac"));
  // The sending peer turns down a list that does not exist before it sends anything. A dangling
  // link gets past that check, so the bad path really travels to the installer.
  fs::create_symlink("nowhere.plist", machine.real("/Volumes/Disc/Mac/forged.plist"));
  // With a hold file the launcher starts the installer, prints "holding" and sends its parameters
  // only once the file exists. That leaves a window in which the forged event is sure to come
  // first.
  std::string hold = (machine.dir() / "go").string();
  PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--hold-file", hold}), machine.env());
  auto launched = hub.lineWith("launched");
  ASSERT_TRUE(launched);
  int installer = (*launched)["launched"];
  ASSERT_TRUE(hub.lineWith("holding"));
  std::vector<std::string> forged = {"--send-only", "--to-pid", std::to_string(installer)};
  auto rest = theP("/Volumes/Disc/Mac/forged.plist");
  forged.insert(forged.end(), rest.begin(), rest.end());
  PeerProcess sender(executableOf("HUB"), forged, machine.env());
  auto sent = sender.lineWith("sent");
  ASSERT_TRUE(sent);
  // Status 0 means that the event was delivered. The refusal happens inside the installer and
  // shows below, where the run still reaches page 3 without a dialog.
  EXPECT_EQ((*sent)["status"], 0);
  EXPECT_EQ(sender.wait(), 0);
  // Creating the file is the signal to go on; its content doesn't matter. It must come after the
  // forger has ended.
  std::ofstream(hold) << "";
  auto lines = hub.remainingLines();
  EXPECT_EQ(hub.wait(), kNothingInstalled);
  EXPECT_EQ(quitEvents(lines), 1);
  EXPECT_TRUE(machine.transcriptOf("dialog").empty());
  EXPECT_EQ(machine.transcriptOf("page").back()["id"], "3");
}

TEST_F(StartupEndToEnd, EmptyAreaNameIsNotAMissingOne) {
  // The area is sent as an empty text and the country index as 0. If either were taken for a
  // missing parameter, the run would end with error 11 instead of reaching page 3.
  std::vector<std::string> args = {
      "--installer", appPath("Ostrand"), "--list", kList,   "--area", "", "--zep",
      "1",           "--country",        "0",      "--wait"};
  PeerProcess hub(executableOf("HUB"), args, machine.env());
  auto lines = hub.remainingLines();
  EXPECT_EQ(hub.wait(), kNothingInstalled);
  EXPECT_EQ(quitEvents(lines), 1);
  EXPECT_TRUE(machine.transcriptOf("dialog").empty());
  EXPECT_EQ(machine.transcriptOf("page").back()["id"], "3");
}

TEST_F(StartupEndToEnd, EachMissingParameterGivesError11) {
  // One parameter is left out at a time, so each of the four is shown to be required on its own.
  for (const char* param : {"TfPr", "IaPr", "ZePr", "ScPr"}) {
    fs::remove(machine.dir() / "transcript.jsonl");
    PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--omit", param}), machine.env());
    auto lines = hub.remainingLines();
    EXPECT_EQ(hub.wait(), kNothingInstalled) << param;
    EXPECT_EQ(quitEvents(lines), 1) << param;
    auto dialogs = machine.transcriptOf("dialog");
    ASSERT_EQ(dialogs.size(), 1u) << param;
    EXPECT_EQ(dialogs[0]["text"], "The installation could not be completed. (Error 11)") << param;
    EXPECT_EQ(dialogs[0]["buttons"], json::array({"OK"})) << param;
    EXPECT_TRUE(machine.transcriptOf("page").empty()) << param;
  }
}

TEST_F(StartupEndToEnd, ListThatLeadsNowhereGivesError8) {
  // The link itself exists, which satisfies the launcher's check, but its target does not. The
  // Japanese text expected below also shows that the launcher's language option reaches the
  // installer.
  fs::create_symlink("gone.plist", machine.real("/Volumes/Disc/Mac/dangling.plist"));
  PeerProcess hub(executableOf("HUB"), launch("/Volumes/Disc/Mac/dangling.plist", {"--wait", "--lang", "ja"}),
                  machine.env());
  EXPECT_EQ(finish(hub), 1);
  EXPECT_EQ(onlyDialog(), "インストールを完了できませんでした。(エラー 8)");
}

TEST_F(StartupEndToEnd, ListGoneBeforeItsReferenceIsReadGivesError14) {
  std::string hold = (machine.dir() / "go").string();
  PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--hold-file", hold}), machine.env());
  // By now the launcher has checked the list and started the installer. Removing the file before
  // this point could make the launcher give up on its own, and no dialog would appear. Here the
  // file itself is gone, hence error 14; a link that is present but leads nowhere gives error 8.
  ASSERT_TRUE(hub.lineWith("holding"));
  fs::remove(machine.real(kList));
  std::ofstream(hold) << "";
  EXPECT_EQ(finish(hub), 1);
  EXPECT_EQ(onlyDialog(), "The installation could not be completed. (Error 14)");
}

TEST_F(StartupEndToEnd, QuitRequestWhileWaitingEndsTheInstaller) {
  // This file is never created, so the launcher keeps holding and the installer is still waiting
  // for its parameters when the quit request comes.
  std::string hold = (machine.dir() / "never").string();
  PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--hold-file", hold}), machine.env());
  auto launched = hub.lineWith("launched");
  ASSERT_TRUE(launched);
  ASSERT_TRUE(hub.lineWith("holding"));
  // The event is sent from this test program, which must look in the machine's runtime folder to
  // find the installer. The variable has to be set before the send, and it stays set for later
  // tests in the same process.
  setenv("XDG_RUNTIME_DIR", machine.runtime().c_str(), 1);
  platform::AppleEvent quit =
      platform::AECreateAppleEvent(platform::kCoreEventClass, platform::kAEQuitApplication,
                                   platform::AEDesc::fromPid((*launched)["launched"]));
  EXPECT_EQ(platform::AESend(quit), platform::noErr);
  // The launcher notices the installer's end even while it holds, and passes on its status.
  auto ended = hub.lineWith("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["ended"], kNothingInstalled);
  EXPECT_EQ(hub.wait(), kNothingInstalled);
  auto exits = machine.transcriptOf("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["status"], kNothingInstalled);
  EXPECT_TRUE(machine.transcriptOf("page").empty());
}

TEST_F(StartupEndToEnd, HandlersThatCannotBeInstalledGiveError13) {
  // The installer's runtime folder is a file: it cannot listen for events.
  std::ofstream(machine.dir() / "not-a-folder") << "";
  // The setting goes to the installer alone; the launcher keeps a working runtime folder, so the
  // failure is on one side.
  std::string env = "XDG_RUNTIME_DIR=" + (machine.dir() / "not-a-folder").string();
  PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--installer-env", env}), machine.env());
  // The launcher gets no quit request in this case, unlike the runs that fail with error 11, 8 or
  // 14.
  EXPECT_EQ(finish(hub), 0);
  EXPECT_EQ(onlyDialog(), "The installation could not be completed. (Error 13)");
  EXPECT_EQ(machine.transcriptOf("exit").size(), 1u);
}

TEST_F(StartupEndToEnd, LauncherOfAnotherFamilyGivesErm55) {
  // A copy of the parent installer whose bundle declares another signature.
  fs::path other = machine.dir() / "Other.app";
  fs::create_directories(other / "Contents/MacOS");
  fs::copy_file(executableOf("HUB"), other / "Contents/MacOS/Other");
  std::ifstream in(appPath("HUB") + "/Contents/Info.plist");
  std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The signature is what makes the copy a stranger. The executable's name is changed as well, so
  // that the property list matches the renamed file.
  info = std::regex_replace(info, std::regex("TRMc"), "ZZzz");
  info = std::regex_replace(info, std::regex("<string>HUB</string>"), "<string>Other</string>");
  std::ofstream(other / "Contents/Info.plist") << info;
  PeerProcess hub((other / "Contents/MacOS/Other").string(), launch(kList, {"--wait"}), machine.env());
  auto lines = hub.remainingLines();
  // The installer installed nothing, and the copy ends with 1 either way:
  // with the installer's status, or because the installer had ended on its
  // own once the dialog was answered, so that its send of the parameters,
  // come too late, found no process (-600) or lost the connection (-609).
  std::optional<int> status = hub.wait();
  // Must be fatal, since the next line reads the optional's value.
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  auto sent = std::find_if(lines.begin(), lines.end(), [](const json& l) { return l.contains("sent"); });
  if (sent != lines.end() && (*sent)["status"] != 0) {
    EXPECT_TRUE((*sent)["status"] == -600 || (*sent)["status"] == -609) << sent->dump();
  }
  // A launcher that was not accepted is not asked to quit.
  EXPECT_EQ(quitEvents(lines), 0);
  auto dialogs = machine.transcriptOf("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(
      dialogs[0]["text"],
      "This installer cannot be started on its own. Please start it from the installer menu on the disc.");
  EXPECT_EQ(dialogs[0]["buttons"], json::array({"OK"}));
}

// Picks out the events with the given ID, in the order received. Lines without an ID are skipped.
std::vector<json> events(const std::vector<json>& lines, const std::string& id) {
  std::vector<json> out;
  for (const auto& l : lines) {
    if (l.value("id", "") == id) out.push_back(l);
  }
  return out;
}

TEST_F(StartupEndToEnd, UpdaterLearnsHowTheRunEnded) {
  // A run that ends normally: 'AuEp' 0 and 'AuRp' 0.
  PeerProcess updater(executableOf("Deltaflow"), {"--listen-only", "--count", "1"}, machine.env());
  auto listening = updater.lineWith("listening");
  ASSERT_TRUE(listening);
  std::string pid = std::to_string((*listening)["listening"].get<int>());
  PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait", "--", "/ProcessID", pid}), machine.env());
  EXPECT_EQ(hub.wait(), kNothingInstalled);
  auto received = events(updater.remainingLines(), "AuPr");
  EXPECT_EQ(updater.wait(), 0);
  ASSERT_EQ(received.size(), 1u);
  // 'AuEp' is 0 although the exit status is 1: it tells that the run came to its normal end, not
  // that something was installed.
  EXPECT_EQ(received[0]["params"]["AuEp"], (json{{"type", "long"}, {"value", 0}}));
  EXPECT_EQ(received[0]["params"]["AuRp"], (json{{"type", "long"}, {"value", 0}}));

  // An end before any run (the updater is no launcher the installer
  // accepts): 'AuEp' 1.
  fs::remove(machine.dir() / "transcript.jsonl");
  // Now the updater starts the installer itself, without hiding the progress bar, so this is not
  // component mode. The installer shows one dialog, ends and still reports back.
  PeerProcess direct(executableOf("Deltaflow"), {"--installer", appPath("Ostrand")}, machine.env());
  auto lines = direct.remainingLines();
  EXPECT_EQ(direct.wait(), kNothingInstalled);
  received = events(lines, "AuPr");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["params"]["AuEp"]["value"], 1);
  EXPECT_EQ(received[0]["params"]["AuRp"]["value"], 0);
  ASSERT_EQ(machine.transcriptOf("dialog").size(), 1u);
}

TEST_F(StartupEndToEnd, ComponentRequestWithoutParentNameExits100) {
  PeerProcess updater(executableOf("Deltaflow"),
                      {"--installer", appPath("Ostrand"), "--hide-progress-bar", "--send-aupr"},
                      machine.env());
  auto lines = updater.remainingLines();
  EXPECT_EQ(updater.wait(), 100);
  // Component mode asks nothing of its launcher and reports nothing back.
  EXPECT_TRUE(events(lines, "AuPr").empty());
  EXPECT_TRUE(machine.transcriptOf("dialog").empty());
  auto exits = machine.transcriptOf("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["status"], 100);
}

}  // namespace
}  // namespace ostrand::testing

namespace ostrand::testing {
namespace {

TEST(StartupAuthorization, RefusedRightsEndOnTheResultPageWithoutARun) {
  // Whether the refusal is put to the user in a dialog depends on the system version the installer
  // is told it runs on.
  struct Case {
    const char* system;
    bool asked;
  };
  for (const Case& c : {Case{"10.9.5", true}, Case{"10.6.8", false}}) {
    // A new machine for each case, so neither transcript needs clearing.
    Machine machine;
    writeInstallList(machine, kList);
    auto env = machine.env();
    env["OSTRAND_AUTH"] = "deny";
    env["OSTRAND_SYSTEM_VERSION"] = c.system;
    PeerProcess hub(executableOf("HUB"), launch(kList, {"--wait"}), env);
    auto lines = hub.remainingLines();
    EXPECT_EQ(hub.wait(), kNothingInstalled) << c.system;
    // On 10.9.5 the launcher gets two quit requests and the user sees one dialog; on 10.6.8 there
    // is one request and no dialog.
    EXPECT_EQ(quitEvents(lines), c.asked ? 2 : 1) << c.system;
    auto dialogs = machine.transcriptOf("dialog");
    // Fatal, because the text of the first dialog is read next.
    ASSERT_EQ(dialogs.size(), c.asked ? 1u : 0u) << c.system;
    if (c.asked) {
      EXPECT_EQ(dialogs[0]["text"], "Administrator rights are needed to install the software.");
      EXPECT_EQ(machine.transcriptOf("results").size(), 1u);
    }
    // Both cases finish on the last page in spite of the refusal.
    EXPECT_EQ(machine.transcriptOf("page").back()["id"], "3") << c.system;
  }
}

}  // namespace
}  // namespace ostrand::testing
