// The controller in this process, on the headless back end, with real peers
// where the behaviour is what another program receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "platform/events/AEDispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/installer/PeerProcess.h"

namespace ostrand {
namespace {

using namespace platform;
using testing::Machine;
using testing::PeerProcess;

class ControllerTest : public ::testing::Test {
 protected:
  // The machine's settings go into this process's own environment, so that the controller here and
  // the peers, which get the same list, work on one machine.
  void SetUp() override {
    for (const auto& [k, v] : machine.env()) setenv(k.c_str(), v.c_str(), 1);
    Bundle::setMainBundlePath(testing::appPath("Ostrand"));
  }
  void TearDown() override { AEShutdown(); }
  // The answers are handed to the headless back end, which gives them to the dialogs in place of a
  // user.
  std::unique_ptr<ui::Application> app(std::vector<std::string> answers = {}) {
    return std::make_unique<ui::Application>(std::make_unique<ui::HeadlessBackend>(std::move(answers)));
  }
  Machine machine;
};

// Builds the "IFin" event with the given items as a list in its direct object, even when there is
// only one. It is made with this process's address; a caller that wants another receiver replaces
// the target.
AppleEvent installFinished(std::vector<AEDesc> items) {
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"), AEDesc::fromPid(getpid()));
  ev.putParameter(keyDirectObject, AEDesc::list(std::move(items)));
  return ev;
}

TEST_F(ControllerTest, RestartQuestionTellsTheSiblingOnlyOnYes) {
  for (const char* answer : {"YES", "NO"}) {
    PeerProcess qvt(testing::executableOf("QVT"), {"--count", "1"}, machine.env());
    // The sibling must be listening before the button is pressed, or an event sent to it could
    // come too early.
    ASSERT_TRUE(qvt.lineWith("listening"));
    auto application = app({answer});
    Controller c({"Ostrand"});
    application->setDelegate(&c);
    c._restartMode = 1;
    c.completeButtonAction();
    EXPECT_TRUE(application->isTerminated());
    // A marker of our own: the first event the sibling sees tells whether the
    // installer sent one before it.
    AppleEvent marker = installFinished({AEDesc::fromLong(99)});
    marker.target = AEDesc::fromSignature(fourCharCode("WrPt"));
    ASSERT_EQ(AESend(marker), noErr);
    auto first = qvt.lineWith("id");
    ASSERT_TRUE(first);
    // After "YES" the installer's own event, carrying 1, arrives ahead of the marker. After "NO"
    // nothing was sent, so the first event seen is the marker with 99.
    int expected = std::string(answer) == "YES" ? 1 : 99;
    EXPECT_EQ((*first)["params"]["----"]["value"][0]["value"], expected) << answer;
    EXPECT_EQ(qvt.wait(), 0);
    // The controller is declared after the application and so destroyed before it; without this
    // the application would keep a pointer to a dead delegate.
    application->setDelegate(nullptr);
  }
  auto dialogs = machine.transcriptOf("dialog");
  // One dialog for each pass of the loop, in the order of the answers, as both passes write to the
  // same machine's transcript.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["buttons"], (nlohmann::json{"Yes", "No"}));
  EXPECT_EQ(dialogs[0]["answer"], "Yes");
  EXPECT_EQ(dialogs[1]["answer"], "No");
}

// While _notTerminate is set, quitting is blocked on both ways tried here: the menu item, which is
// disabled and does nothing when performed, and a direct terminate. Hiding stays possible.
// Clearing the flag brings the menu item back without any other call.
TEST_F(ControllerTest, QuitIsRefusedWhileInstalling) {
  auto application = app();
  Controller c({"Ostrand"});
  application->setDelegate(&c);
  c._notTerminate = 1;
  EXPECT_FALSE(c.quitMenuItem->isEnabled());
  EXPECT_TRUE(c.hideOstrandMenuItem->isEnabled());
  EXPECT_FALSE(c.quitMenuItem->performAction());
  EXPECT_FALSE(application->terminate(0));
  EXPECT_FALSE(application->isTerminated());
  c._notTerminate = 0;
  EXPECT_TRUE(c.quitMenuItem->isEnabled());
  EXPECT_TRUE(c.quitMenuItem->performAction());
  EXPECT_TRUE(application->isTerminated());
  application->setDelegate(nullptr);
}

TEST_F(ControllerTest, ComponentModeHandlesOnlyTheComponentRequest) {
  auto application = app();
  // Names the parent as the process to listen to, while the events below come from this one, so
  // the sender check has something to refuse.
  Controller c({"Ostrand", "/HideProgressBar", "/ProcessID", std::to_string(getppid())});
  application->setDelegate(&c);
  c.awakeFromNib();
  EXPECT_EQ(AEDispatchEvent(installFinished({AEDesc::fromLong(1)})), errAEEventNotHandled);
  AppleEvent theP = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("TheP"), AEDesc::fromPid(getpid()));
  EXPECT_EQ(AEDispatchEvent(theP), errAEEventNotHandled);
  // Handled, but refused: this process is not the one named by "/ProcessID".
  AppleEvent auPr = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc::fromPid(getpid()));
  EXPECT_EQ(AEDispatchEvent(auPr), errAENotAESender);
  EXPECT_FALSE(application->isTerminated());
  application->setDelegate(nullptr);
}

// An item that is a long sets _exParam. The wait, q, drops from 1 to 0 only if no launch was seen;
// otherwise the started application's end decides. A malformed result still ends the wait but
// leaves _exParam alone.
TEST_F(ControllerTest, InstallFinishedEndsTheWaitAsTheHandshakeSays) {
  auto application = app();
  Controller c({"Ostrand"});
  struct Case {
    const char* name;
    int q;
    bool launchSeen;
    AppleEvent event;
    int exParam;
    int qAfter;
  };
  AppleEvent notList = installFinished({});
  notList.putParameter(keyDirectObject, AEDesc::fromLong(3));
  std::vector<Case> cases = {
      {"result while waiting", 1, false, installFinished({AEDesc::fromLong(3)}), 3, 0},
      {"launch seen: result only", 1, true, installFinished({AEDesc::fromLong(0)}), 0, 1},
      {"not waiting: ignored", 0, false, installFinished({AEDesc::fromLong(2)}), 1, 0},
      {"empty list", 1, false, installFinished({}), 1, 0},
      {"not a list", 1, false, notList, 1, 0},
      {"first element not a long", 1, false, installFinished({AEDesc::fromUTF8("2")}), 1, 0},
  };
  for (auto& k : cases) {
    // _exParam is shared by all cases, so it is set again each time. Starting at 1 shows whether
    // it was written: 3 and 0 are stored results, 1 means untouched.
    _exParam = 1;
    c.set_q(k.q);
    c._waitingForOutsideAppTerminated = k.launchSeen;
    // The callback answers noErr even for an empty or malformed list; the outcome shows only in
    // _exParam and q.
    EXPECT_EQ(AEInstallFinishedCallback(&k.event, nullptr, &c), noErr) << k.name;
    EXPECT_EQ(_exParam.load(), k.exParam) << k.name;
    EXPECT_EQ(c.get_q(), k.qAfter) << k.name;
  }
}

// The wait follows one application, the one at _launchPath. Its launch sets the waiting flag, and
// its end clears both the flag and q, while launches and ends of other applications change
// nothing.
TEST_F(ControllerTest, WaitForAStartedApplicationEndsWhenItQuits) {
  auto application = app();
  Controller c({"Ostrand"});
  machine.write("/Applications/Tool.app/Contents/Info.plist", "x");
  c._launchPath = "/Applications/Tool.app";
  c.set_q(1);
  PlistValue other;
  other.set("NSApplicationPath", "/Applications/Other.app");
  other.set("NSApplicationProcessIdentifier", 10);
  c.notified("NSWorkspaceDidLaunchApplicationNotification", other);
  EXPECT_FALSE(c.get_waitingForOutsideAppTerminated());
  PlistValue tool;
  // The trailing slash is deliberate: the path must still match _launchPath, which has none.
  tool.set("NSApplicationPath", "/Applications/Tool.app/");
  tool.set("NSApplicationProcessIdentifier", 11);
  tool.set("NSApplicationProcessSerialNumberHigh", 0);
  tool.set("NSApplicationProcessSerialNumberLow", 11);
  c.notified("NSWorkspaceDidLaunchApplicationNotification", tool);
  EXPECT_TRUE(c.get_waitingForOutsideAppTerminated());
  c.notified("NSWorkspaceDidTerminateApplicationNotification", other);
  EXPECT_EQ(c.get_q(), 1);
  c.notified("NSWorkspaceDidTerminateApplicationNotification", tool);
  EXPECT_FALSE(c.get_waitingForOutsideAppTerminated());
  EXPECT_EQ(c.get_q(), 0);
}

}  // namespace
}  // namespace ostrand
