// The controller in this process, on the headless back end, with real peers
// where the behaviour is what another program receives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/component/ComponentMode.h"
#include "Prj/records/AULogXML.h"
#include "Prj/registration/ZEPView.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/ui/MainWindowNib.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/FileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Discard.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TabView.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/support/PeerProcess.h"

namespace ostrand {
namespace {

using namespace platform;
using testsupport::Machine;
using testsupport::PeerProcess;

// Gives each test a machine of its own and an application on the headless back end. The
// application is made by app() and not in SetUp, since its scripted answers differ between tests
// and some tests need a new one for each case.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine's settings go into this process as well, so that the controller here and the
    // peers started with machine.env() work on the same files.
    for (const auto& [k, v] : machine.env()) setenv(k.c_str(), v.c_str(), 1);
    Bundle::setMainBundlePath(testsupport::appPath("Ostrand"));
  }
  void TearDown() override { AEShutdown(); }
  std::unique_ptr<ui::Application> app(std::vector<std::string> answers = {}) {
    return std::make_unique<ui::Application>(std::make_unique<ui::HeadlessBackend>(std::move(answers)));
  }
  Machine machine;
};

// Builds the event that reports an installation's result: a list as the direct object, whose first
// element is the result code. It is addressed to this process; a test that wants another receiver
// changes the target.
AppleEvent installFinished(std::vector<AEDesc> items) {
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"), AEDesc::fromPid(getpid()));
  ev.putParameter(keyDirectObject, AEDesc::list(std::move(items)));
  return ev;
}

// Runs the restart question once with each answer, against a real sibling process that prints the
// events it receives.
TEST_F(ControllerTest, RestartQuestionTellsTheSiblingOnlyOnYes) {
  for (const char* answer : {"YES", "NO"}) {
    PeerProcess qvt(testsupport::executableOf("QVT"), {}, machine.env());
    // The sibling must be listening before anything is sent, or the event could miss it.
    ASSERT_TRUE(qvt.lineWith("listening"));
    auto application = app({answer});
    Controller c({"Ostrand"});
    application->setDelegate(&c);
    c._session.flags().askRestart();
    c.completeButtonAction();
    EXPECT_TRUE(application->isTerminated());
    // A marker of our own: the first event the sibling sees tells whether the
    // installer sent one before it.
    AppleEvent marker = installFinished({AEDesc::fromLong(99)});
    // Replaces the process target set by installFinished(), so the marker takes the route by
    // signature to the sibling.
    marker.target = AEDesc::fromSignature(fourCharCode("WrPt"));
    ASSERT_EQ(AESend(marker), noErr);
    auto first = qvt.lineWith("id");
    ASSERT_TRUE(first);
    // With YES the installer's own event, carrying 1, arrives ahead of the marker. With NO nothing
    // was sent before it, so the marker's 99 comes first.
    int expected = std::string(answer) == "YES" ? 1 : 99;
    EXPECT_EQ((*first)["params"]["----"]["value"][0]["value"], expected) << answer;
    // Each pass starts a sibling of its own; one left running could receive the next pass's
    // events.
    qvt.kill();
    // The controller is destroyed before the application, which was declared first, so the
    // application must let go of it here.
    application->setDelegate(nullptr);
  }
  // Both passes wrote to the transcript of the same machine, so it holds two dialogs in the order
  // of the answers.
  auto dialogs = machine.transcriptOf("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["buttons"], (nlohmann::json{"Yes", "No"}));
  EXPECT_EQ(dialogs[0]["answer"], "Yes");
  EXPECT_EQ(dialogs[1]["answer"], "No");
}

TEST_F(ControllerTest, QuitIsRefusedWhileInstalling) {
  auto application = app();
  Controller c({"Ostrand"});
  application->setDelegate(&c);
  c._session.flags().setQuitRefused(true);
  // Chosen through the menu, so the item's enabled state is brought up to date first. The hide
  // item serves as a contrast: only quitting is blocked.
  c.nib().chooseMenuItem(*c.quitMenuItem);
  EXPECT_FALSE(c.quitMenuItem->isEnabled());
  EXPECT_TRUE(c.hideOstrandMenuItem->isEnabled());
  EXPECT_FALSE(application->isTerminated());
  // A direct call bypasses the menu, so the refusal must also hold when the application asks its
  // delegate.
  EXPECT_FALSE(application->terminate(0));
  EXPECT_FALSE(application->isTerminated());
  c._session.flags().setQuitRefused(false);
  // The same item works again once the flag is cleared, which shows that the refusal is not
  // permanent.
  c.nib().chooseMenuItem(*c.quitMenuItem);
  EXPECT_TRUE(c.quitMenuItem->isEnabled());
  EXPECT_TRUE(application->isTerminated());
  application->setDelegate(nullptr);
}

// Started by the parent installer (as the process information says), the
// progress page's total line is in the string table's font.
TEST_F(ControllerTest, TheTotalLineIsInTheInstallersFont) {
  // Reports this process as started by its parent and gives the creator code \"TRMc\" for
  // whichever process is asked about, which is what makes the controller take itself as launched
  // by the parent installer.
  class FromParentInstaller : public ProcessInformation {
   public:
    std::optional<ProcessSerialNumber> currentProcess() override {
      return ProcessSerialNumber{0, static_cast<uint32_t>(getpid())};
    }
    std::optional<ProcessSerialNumber> launcherOf(const ProcessSerialNumber&) override {
      return ProcessSerialNumber{0, static_cast<uint32_t>(getppid())};
    }
    std::optional<std::string> creatorOf(const ProcessSerialNumber&) override { return std::string("TRMc"); }
  };
  auto application = app();
  Controller c({"Ostrand"});
  application->setDelegate(&c);
  // After the controller, which connects the process manager's answers.
  MIGetInfo::sharedMIGetInfo().setProcessInformation(std::make_shared<FromParentInstaller>());
  c.awakeFromNib();
  EXPECT_EQ(c._LaunchedByHUB, 1);
  EXPECT_FALSE(c.totalField->stringValue().empty());
  EXPECT_EQ(c.totalField->fontFamily(), "DejaVu Sans");
  EXPECT_EQ(c.totalField->fontSize(), 13);
  application->setDelegate(nullptr);
  // The object is shared by the whole process, so the answers installed above must not reach later
  // tests.
  MIGetInfo::sharedMIGetInfo().setProcessInformation(nullptr);
}

// Dispatches three events directly, without the transport, to see which of them have a handler
// once the command line selects component mode.
TEST_F(ControllerTest, ComponentModeHandlesOnlyTheComponentRequest) {
  auto application = app();
  Controller c({"Ostrand", "/HideProgressBar", "/ProcessID", std::to_string(getppid())});
  application->setDelegate(&c);
  c.awakeFromNib();
  // The result code of an unhandled event differs from that of a refused one, and this difference
  // is what tells a missing handler from a strict one.
  EXPECT_EQ(AEDispatchEvent(installFinished({AEDesc::fromLong(1)})), errAEEventNotHandled);
  AppleEvent theP = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("TheP"), AEDesc::fromPid(getpid()));
  EXPECT_EQ(AEDispatchEvent(theP), errAEEventNotHandled);
  // Handled, but refused: this process is not the one named by "/ProcessID".
  AppleEvent auPr = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc::fromPid(getpid()));
  EXPECT_EQ(AEDispatchEvent(auPr), errAENotAESender);
  EXPECT_FALSE(application->isTerminated());
  application->setDelegate(nullptr);
}

// Calls the handler directly with each combination of waiting state, launch state and event
// content. The handler is expected to answer noErr even when the content is unusable.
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
  // Starts from a valid event and overwrites its direct object with a plain number.
  AppleEvent notList = installFinished({});
  notList.putParameter(keyDirectObject, AEDesc::fromLong(3));
  // A result of 3 while waiting is stored and ends the wait, so q goes from 1 to 0. Once a launch
  // was seen the result is stored but q stays 1. Unusable content leaves the stored result alone,
  // yet still ends the wait.
  std::vector<Case> cases = {
      {"result while waiting", 1, false, installFinished({AEDesc::fromLong(3)}), 3, 0},
      {"launch seen: result only", 1, true, installFinished({AEDesc::fromLong(0)}), 0, 1},
      {"not waiting: ignored", 0, false, installFinished({AEDesc::fromLong(2)}), 1, 0},
      {"empty list", 1, false, installFinished({}), 1, 0},
      {"not a list", 1, false, notList, 1, 0},
      {"first element not a long", 1, false, installFinished({AEDesc::fromUTF8("2")}), 1, 0},
  };
  for (auto& k : cases) {
    // Preset to 1, a value that no event in the table carries, so an exParam of 1 means that the
    // result was not touched.
    c._session.flags().setProgramResult(1);
    c.set_q(k.q);
    c._session.flags().setProgramWatched(k.launchSeen);
    EXPECT_EQ(AEInstallFinishedCallback(&k.event, nullptr, &c), noErr) << k.name;
    EXPECT_EQ(c._session.flags().programResult(), k.exParam) << k.name;
    EXPECT_EQ(c.get_q(), k.qAfter) << k.name;
  }
}

// Follows one application from launch to quit, with a second application whose notifications must
// be ignored at both points.
TEST_F(ControllerTest, WaitForAStartedApplicationEndsWhenItQuits) {
  auto application = app();
  Controller c({"Ostrand"});
  machine.write("/Applications/Tool.app/Contents/Info.plist", "x");
  c._session.flags().launchPath = "/Applications/Tool.app";
  // The wait is on from here; only the end of the awaited application may set it back to 0.
  c.set_q(1);
  PlistValue other;
  other.set("NSApplicationPath", "/Applications/Other.app");
  other.set("NSApplicationProcessIdentifier", 10);
  c.notified("NSWorkspaceDidLaunchApplicationNotification", other);
  EXPECT_FALSE(c.get_waitingForOutsideAppTerminated());
  PlistValue tool;
  // The trailing slash is deliberate: the path must match launchPath, which has none.
  tool.set("NSApplicationPath", "/Applications/Tool.app/");
  tool.set("NSApplicationProcessIdentifier", 11);
  tool.set("NSApplicationProcessSerialNumberHigh", 0);
  tool.set("NSApplicationProcessSerialNumberLow", 11);
  c.notified("NSWorkspaceDidLaunchApplicationNotification", tool);
  EXPECT_TRUE(c.get_waitingForOutsideAppTerminated());
  // The other application quits while the wait is on, and q must stay 1.
  c.notified("NSWorkspaceDidTerminateApplicationNotification", other);
  EXPECT_EQ(c.get_q(), 1);
  c.notified("NSWorkspaceDidTerminateApplicationNotification", tool);
  EXPECT_FALSE(c.get_waitingForOutsideAppTerminated());
  EXPECT_EQ(c.get_q(), 0);
}

}  // namespace
}  // namespace ostrand

namespace ostrand {
namespace {

// Global because the handler is a plain function and the test passes it no context pointer.
bool g_marked = false;
OSErr onMark(const AppleEvent*, AppleEvent*, void*) {
  g_marked = true;
  return noErr;
}

// Sends event to this very process through the transport, then a marker,
// and runs the main loop until the marker arrived: events are handled in
// the order they came, so event has been handled by then.
void deliverToSelf(AppleEvent event) {
  // Cleared for each delivery, or a marker from an earlier call would end the wait at once.
  g_marked = false;
  // A failed ASSERT leaves only this helper and not the calling test, which goes on to its own
  // checks.
  ASSERT_EQ(AEInstallEventHandler(fourCharCode("test"), fourCharCode("mark"), onMark, nullptr), noErr);
  event.target = AEDesc::fromPid(getpid());
  ASSERT_EQ(AESend(event), noErr);
  ASSERT_EQ(AESend(AECreateAppleEvent(fourCharCode("test"), fourCharCode("mark"), AEDesc::fromPid(getpid()))),
            noErr);
  ASSERT_TRUE(RunLoop::main().runUntil([] { return g_marked; }, std::chrono::seconds(5)));
}

// Sends component requests with different parameters and checks the exit status together with what
// is left in the update log, so that a status without the matching change in the log is noticed.
TEST_F(ControllerTest, ComponentRequestParameters) {
  // The auto-update log holds the entry of "Codec" for "Viewer", so that
  // only an uninstall of it can succeed; an install fails here, since the
  // installer's folder holds no component info file.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> params;
    int status;
    bool entryStays;
  };
  // The install wins when a folder is given, even with an uninstall name beside it. A matching
  // uninstall gives 200 and removes the entry; the same component under the parent \"Editor\"
  // gives 100 and keeps it.
  const std::vector<Case> cases = {
      {"folder and uninstall name: the install is chosen",
       {{"AuPn", "Viewer"}, {"AuPf", "/Applications/Viewer"}, {"AuCn", "Codec"}},
       kComponentModeFailureStatus,
       true},
      {"uninstall name", {{"AuPn", "Viewer"}, {"AuCn", "Codec"}}, 200, false},
      {"uninstall of another parent's component", {{"AuPn", "Editor"}, {"AuCn", "Codec"}}, 100, true},
      {"neither", {{"AuPn", "Viewer"}}, kComponentModeFailureStatus, true},
      {"empty parent name", {{"AuPn", ""}, {"AuCn", "Codec"}}, kComponentModeFailureStatus, true},
      {"no parent name", {{"AuCn", "Codec"}}, kComponentModeFailureStatus, true},
  };
  // The log is saved below this folder, so it has to exist before the first case.
  std::filesystem::create_directories(machine.real("/Library/Preferences"));
  for (const auto& k : cases) {
    {
      // The entry is written anew for each case, since an earlier uninstall may have removed it.
      // Note the return values: loading succeeds with 1, while setting and saving succeed with 0.
      AULogXML log;
      ASSERT_EQ(log.loadFromFile(), 1);
      platform::discard(log.deleteAppLocal("Codec__for__Viewer"), "the entry may not be there yet");
      ASSERT_EQ(log.setInstallFolder("Codec__for__Viewer", "/Applications/Viewer/Plug-Ins"), 0);
      ASSERT_EQ(log.saveToFile(nullptr), 0);
    }
    auto application = app();
    // Names this very process as the updater, so that the events it sends to itself pass the check
    // of the sender.
    Controller c({"Ostrand", "/ProcessID", std::to_string(getpid()), "/HideProgressBar"});
    application->setDelegate(&c);
    c.awakeFromNib();
    AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc{});
    for (const auto& [key, text] : k.params) ev.putParameter(*parseFourCharCode(key), AEDesc::fromUTF8(text));
    deliverToSelf(ev);
    EXPECT_TRUE(application->isTerminated()) << k.name;
    EXPECT_EQ(application->exitStatus(), k.status) << k.name;
    // Read from the file with a fresh object, so the check sees what was saved and not what is in
    // memory.
    AULogXML after;
    ASSERT_EQ(after.loadFromFile(), 1) << k.name;
    EXPECT_EQ(static_cast<bool>(after.getAppLocalNode("Codec__for__Viewer")), k.entryStays) << k.name;
    // The request was taken over: nothing of it stays for a later event.
    EXPECT_FALSE(_gParentAppName) << k.name;
    EXPECT_FALSE(_gParentAppInstallPath) << k.name;
    EXPECT_FALSE(_gUninstallName) << k.name;
    application->setDelegate(nullptr);
  }
}

TEST_F(ControllerTest, ComponentRequestFromAnotherProcessIsRefused) {
  // A name left by an earlier test would make the check below fail for the wrong reason.
  _gParentAppName.reset();
  auto application = app();
  // The updater named on the command line is our parent, not us.
  Controller c({"Ostrand", "/ProcessID", std::to_string(getppid()), "/HideProgressBar"});
  application->setDelegate(&c);
  c.awakeFromNib();
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("AuPr"), AEDesc{});
  ev.putParameter(fourCharCode("AuPn"), AEDesc::fromUTF8("Viewer"));
  deliverToSelf(ev);
  // The marker has arrived by now, so the request was processed too: an empty name means refusal
  // and not a late event.
  EXPECT_FALSE(_gParentAppName);
  EXPECT_FALSE(application->isTerminated());
  application->setDelegate(nullptr);
}

}  // namespace
}  // namespace ostrand

namespace ostrand {
namespace {

// Holds only the opening; whoever uses it appends the body and the closing plist tag.
const char kPlistHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// Puts different side files beside the install list, starts a full run for each set and compares
// the controller's and the session's settings with the row.
TEST_F(ControllerTest, SideFilesOfTheInstallListSetTheRun) {
  struct Case {
    const char* name;
    int launchedByHUB;
    std::map<std::string, std::string> files;  // beside the list
    std::string root;
    bool zep;
    std::string yesTitle;
    bool acc;
    bool auSupport;
  };
  // The root expected when no disc description applies: the parent of the folder that holds the
  // applications.
  const std::string bundleRoot = std::filesystem::path(testsupport::appsFolder()).parent_path().string();
  // The same disc.plist appears twice: with launchedByHUB 1 its path becomes the root, with 0 the
  // bundle's root stays. ZEP.plist needs a URL before its labels count, and the update log flag
  // must be a real boolean, so the string YES changes nothing.
  const std::vector<Case> cases = {
      {"no side files", 1, {}, bundleRoot, false, "before", false, false},
      {"disc description from the parent installer",
       1,
       {{"disc.plist", "<dict><key>MainDiscPath</key><string>/Volumes/Disc/</string></dict>"}},
       "/Volumes/Disc/",
       false,
       "before",
       false,
       false},
      {"disc description ignored for the sibling",
       0,
       {{"disc.plist", "<dict><key>MainDiscPath</key><string>/Volumes/Disc/</string></dict>"}},
       bundleRoot,
       false,
       "before",
       false,
       false},
      {"service page with labels",
       1,
       {{"ZEP.plist",
         "<dict><key>URL</key><string>ZEP:x</string><key>YesLabel</key><string>Sure</string></dict>"}},
       bundleRoot,
       true,
       "Sure",
       false,
       false},
      {"service page without an address",
       1,
       {{"ZEP.plist", "<dict><key>YesLabel</key><string>Sure</string></dict>"}},
       bundleRoot,
       false,
       "before",
       false,
       false},
      {"pre-install list writing the update log",
       1,
       {{"ACCInstall.plist", "<dict><key>0</key><dict/><key>IsWriteToAULog</key><true/></dict>"}},
       bundleRoot,
       false,
       "before",
       true,
       true},
      {"pre-install list with a string for the flag",
       1,
       {{"ACCInstall.plist", "<dict><key>IsWriteToAULog</key><string>YES</string></dict>"}},
       bundleRoot,
       false,
       "before",
       false,
       false},
  };
  const std::string list = "/Volumes/Disc/Mac/list.plist";
  setenv("OSTRAND_PAUSE_SCALE", "0.01", 1);  // the run's fixed pauses
  for (const auto& k : cases) {
    // Removes the side files of the previous case, which would otherwise still be found beside the
    // list.
    std::filesystem::remove_all(machine.real("/Volumes/Disc/Mac"));
    testsupport::writeInstallList(machine, list);
    for (const auto& [name, body] : k.files) {
      machine.write("/Volumes/Disc/Mac/" + name, std::string(kPlistHead) + body + "</plist>\n");
    }
    auto application = app();
    Controller c({"Ostrand"});
    application->setDelegate(&c);
    c._LaunchedByHUB = k.launchedByHUB;
    // A known title, so that an unchanged button can be told from one relabelled by ZEP.plist.
    c.registZEPRadioButtonYes->setTitle("before");
    // The globals are filled by hand here, and aeHandller() then works from them.
    ASSERT_EQ(FSPathMakeRef(machine.real(list).string(), &_gRef), noErr);
    // Empty but present: the session must receive the empty string, and the global must be without
    // a value afterwards.
    _gAreaName = "";
    _gZEP_INSTALL = 1;
    _gSelectedCountry = 7;
    c.aeHandller();
    // The run goes on in its own thread and ends on the result page, whose
    // Finish an unattended run presses by itself.
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return application->isTerminated(); }, std::chrono::seconds(10)))
        << k.name;
    EXPECT_EQ(c._session.params._xmlPath, list) << k.name;
    EXPECT_EQ(c._session.params._areaName, "") << k.name;
    EXPECT_FALSE(_gAreaName) << k.name;
    EXPECT_EQ(c._session.params._ZEP_INSTALL, 1) << k.name;
    EXPECT_EQ(c._selectedCountry, 7) << k.name;
    EXPECT_EQ(c._session.params._rootFolderPath, k.root) << k.name;
    EXPECT_EQ(c._zepPlistFlag, k.zep) << k.name;
    EXPECT_EQ(c.registZEPRadioButtonYes->title(), k.yesTitle) << k.name;
    EXPECT_EQ(c._accInstallFlag, k.acc) << k.name;
    EXPECT_EQ(c._session.params._isAUSupportRegion, k.auSupport) << k.name;
    // No banner beside the list: the application's own.
    EXPECT_EQ(c.myZEPView->image(), testsupport::appPath("Ostrand") + "/Contents/Resources/ZEP.tif")
        << k.name;
    // The run started and finished.
    EXPECT_EQ(c._session.channel().reason(), Reason::None) << k.name;
    // The run must have ended on the result page and not have terminated from an earlier one.
    EXPECT_EQ(c.mTab->selectedIdentifier(), "3") << k.name;
    application->setDelegate(nullptr);
  }
  // The environment belongs to the whole process, so later tests would otherwise run with
  // shortened pauses.
  unsetenv("OSTRAND_PAUSE_SCALE");
}

// Rights refused before the run: the result page lists the rows the run
// would have, by the run's own rule for subordinate items.
TEST_F(ControllerTest, RefusedRightsListTheRunsOwnRows) {
  const std::string list = "/Volumes/Disc/Mac/list.plist";
  // Builds one list entry whose key and ItemName are the same, so the rows found later can be read
  // as positions in the list.
  auto item = [](const char* name, const char* parent) {
    return std::string("<key>") + name + "</key><dict><key>ItemName</key><string>" + name + "</string>" +
           parent + "</dict>";
  };
  // Only item 1 has a parentSignature array with something in it, and only that one must be
  // missing from the rows. An empty array, an empty string and even a filled plain string do not
  // make an item subordinate.
  machine.write(list, std::string(kPlistHead) + "<dict>" + item("0", "") +
                          item("1", "<key>parentSignature</key><array><string>KvVw</string></array>") +
                          item("2", "<key>parentSignature</key><array/>") +
                          item("3", "<key>parentSignature</key><string></string>") +
                          item("4", "<key>parentSignature</key><string>KvVw</string>") + "</dict></plist>\n");
  // Makes the request for rights fail, so the result page is reached without the run.
  setenv("OSTRAND_AUTH", "deny", 1);
  auto application = app();
  Controller c({"Ostrand"});
  application->setDelegate(&c);
  c._LaunchedByHUB = 1;
  ASSERT_EQ(FSPathMakeRef(machine.real(list).string(), &_gRef), noErr);
  _gAreaName = "Europe";
  c.aeHandller();
  EXPECT_TRUE(
      RunLoop::main().runUntil([&] { return application->isTerminated(); }, std::chrono::seconds(10)));
  std::vector<std::string> rows;
  for (const auto& row : c._session.results._tableDataArray) rows.push_back(row.stringFor("ItemName"));
  EXPECT_EQ(rows, (std::vector<std::string>{"0", "2", "3", "4"}));
  application->setDelegate(nullptr);
  // Set back to a granting value, because the variable outlives this test.
  setenv("OSTRAND_AUTH", "grant", 1);
}

}  // namespace
}  // namespace ostrand
