// The event handlers, the start of a run after the install parameters
// arrived (aeHandller), and the wait for applications the run starts.
#include <sys/stat.h>

#include <cstring>

#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EarlyAuthorization.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/Controller/InstallListItems.h"
#include "Prj/component/ComponentMode.h"
#include "Prj/registration/ZEPView.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/WindowFrames.h"
#include "platform/events/AEDispatch.h"
#include "platform/events/FileManager.h"
#include "platform/events/Gestalt.h"
#include "platform/events/ProcessManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Window.h"

namespace ostrand {

using namespace platform;

// Apple events become runs here. The two parameter callbacks check the sender, stop the watch over
// it and leave what they read in these globals, which aeHandller or componentModeStart takes over
// at once. aeHandller resolves the install list, reads the optional files beside it, asks the
// launcher to quit, shows the window and starts the pre-install or the main run. While a run waits
// for a program it started, the finish event and the workspace notifications reaching notified
// work together through the session's flags to end that wait.
FSRef _gRef;
// An empty optional means that no event left a value. The consumer clears the strings as it takes
// them, so an old value cannot leak into a later request.
std::optional<std::string> _gAreaName;
int32_t _gZEP_INSTALL = 0;
int32_t _gSelectedCountry = 0;
std::optional<std::string> _gParentAppName;
std::optional<std::string> _gParentAppInstallPath;
std::optional<std::string> _gUninstallName;

namespace {

// The main window sits lower than centred: its vertical origin times this.
constexpr double kMainWindowOriginFactor = 0.7712;

// One run per process: once the parameters were taken over, a repeated
// event would start a second run over the first one, so it is ignored.
bool g_parameters_taken = false;

// Takes a logical path and maps it with realPath first. A failed stat of whatever kind, such as a
// folder that may not be searched, counts as not there.
bool exists(const std::string& logical) {
  struct stat st {};
  return stat(realPath(logical).c_str(), &st) == 0;
}

// Compares device and inode instead of text, so a symbolic link or another spelling of the path
// still matches. If either path cannot be read the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(realPath(a).c_str(), &sa) != 0 || stat(realPath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

OSErr AEInstallParamCallback(const AppleEvent* event, AppleEvent*, void* refcon) {
  auto* c = static_cast<Controller*>(refcon);
  // Refused before anything changes: the watch goes on and the real launcher can still send its
  // parameters.
  if (!c->isFromLauncher(*event)) {
    logFormat(LogLevel::Notice, "install parameters from process %d refused: not the launcher",
              static_cast<int>(event->sender.pid));
    return errAENotAESender;
  }
  c->stopWatchingLauncher();
  if (g_parameters_taken) {
    logFormat(LogLevel::Notice, "install parameters repeated; the run has already started");
    return noErr;
  }
  uint8_t ref[kFSRefSize];
  std::string area;
  int32_t zep = 0;
  int32_t country = 0;
  // All four values go into locals first, so the globals change only when the whole event could be
  // read.
  if (AEGetParamFSRef(*event, fourCharCode("TfPr"), ref) != noErr ||
      AEGetParamUTF8(*event, fourCharCode("IaPr"), &area) != noErr ||
      AEGetParamLong(*event, fourCharCode("ZePr"), &zep) != noErr ||
      AEGetParamLong(*event, fourCharCode("ScPr"), &country) != noErr) {
    // A malformed event uses up the one chance too. Otherwise a second event could start a run
    // while this one is being reported and the installer is finishing.
    g_parameters_taken = true;
    c->quitKickstandApp();
    c->errorDialogShow(
        format(SIResource::sharedSIResource().TRMString("erm100"), number(RunError::InstallParameters)));
    c->completeButtonAction();
    return noErr;
  }
  g_parameters_taken = true;
  std::memcpy(_gRef.hidden, ref, kFSRefSize);
  _gAreaName = std::move(area);
  _gZEP_INSTALL = zep;
  _gSelectedCountry = country;
  c->aeHandller();
  return noErr;
}

OSErr AEInstallFinishedCallback(const AppleEvent* event, AppleEvent*, void* refcon) {
  auto* c = static_cast<Controller*>(refcon);
  // Counts only while the run waits for a program; at other times the event is acknowledged and
  // ignored.
  if (c->get_q() != 1) return noErr;
  std::vector<AEDesc> list;
  if (AEGetParamList(*event, keyDirectObject, &list) == noErr && !list.empty()) {
    if (auto code = list.front().asLong()) c->_session.flags().setProgramResult(*code);
  }
  // If notified saw the program launch, the event only delivers the result code and the wait lasts
  // until the program has terminated. If it was not seen launching, this event is what ends the
  // wait.
  if (!c->get_waitingForOutsideAppTerminated()) c->set_q(0);
  return noErr;
}

OSErr AEComponentModeParamCallback(const AppleEvent* event, AppleEvent*, void* refcon) {
  auto* c = static_cast<Controller*>(refcon);
  if (!c->isFromDeltaflow(*event)) {
    logFormat(LogLevel::Notice, "component request from process %d refused: not the updater that started us",
              static_cast<int>(event->sender.pid));
    return errAENotAESender;
  }
  c->stopWatchingLauncher();
  std::string name;
  // The name is the one required parameter. Without it the process ends with the failure status
  // and shows no dialog.
  if (AEGetParamUTF8(*event, fourCharCode("AuPn"), &name) != noErr) {
    ui::Application::shared().terminate(kComponentModeFailureStatus);
    return noErr;
  }
  _gParentAppName = std::move(name);
  std::string text;
  // The install path wins: "AuCn" is read only when "AuPf" is absent, so at most one of the two
  // globals is set. With neither, componentModeStart passes both on as empty strings.
  if (AEGetParamUTF8(*event, fourCharCode("AuPf"), &text) == noErr) {
    _gParentAppInstallPath = std::move(text);
  } else if (AEGetParamUTF8(*event, fourCharCode("AuCn"), &text) == noErr) {
    _gUninstallName = std::move(text);
  }
  c->componentModeStart();
  return noErr;
}

// Goes up two levels from the application's bundle: /Volumes/Disc/Tools/Ostrand.app gives
// /Volumes/Disc.
std::string Controller::bundleRootFolder() const {
  auto bundle = Bundle::main();
  std::string own = bundle ? logicalPath(bundle->path()) : std::string("/");
  return deletingLastPathComponent(deletingLastPathComponent(own));
}

void Controller::aeHandller() {
  SIResource& res = SIResource::sharedSIResource();
  // 1. The parameters.
  _session.params._ZEP_INSTALL = _gZEP_INSTALL;
  _session.params._areaName = _gAreaName.value_or("");
  _gAreaName.reset();
  _selectedCountry = _gSelectedCountry;

  // 2. The install list.
  std::string real;
  // Failures up to this point share one pattern: the launcher is asked to quit, the error is
  // shown, then the application ends. The number in the message tells an unresolvable reference
  // from a list that is no longer there.
  if (FSRefMakePath(_gRef, &real) != noErr) {
    quitKickstandApp();
    errorDialogShow(format(res.TRMString("erm100"), number(RunError::ListReference)));
    terminateAppSendingAeToDeltaflow();
    return;
  }
  _session.params._xmlPath = logicalPath(real);
  if (!exists(_session.params._xmlPath)) {
    quitKickstandApp();
    errorDialogShow(format(res.TRMString("erm100"), number(RunError::ListGone)));
    terminateAppSendingAeToDeltaflow();
    return;
  }
  std::string folder = deletingLastPathComponent(_session.params._xmlPath);
  auto beside = [&folder](const char* name) { return appendPathComponent(folder, name); };

  // 3. The root folder that relative item paths are appended to.
  std::string disc = beside("disc.plist");
  // Both conditions must hold, or the folder above the bundle is used. Once disc.plist is chosen,
  // a failure to read it gives an empty root folder.
  if (_LaunchedByHUB == 1 && exists(disc)) {
    auto plist = readPlistFile(realPath(disc));
    _session.params._rootFolderPath = plist ? plist->stringFor("MainDiscPath") : std::string();
  } else {
    _session.params._rootFolderPath = bundleRootFolder();
  }

  // 4. The banner of the registration page.
  std::string banner = beside("ZEP.tif");
  if (exists(banner)) {
    myZEPView->zepImage(realPath(banner));
  } else if (auto bundle = Bundle::main()) {
    if (auto builtin = bundle->pathForResource("ZEP", "tif")) myZEPView->zepImage(*builtin);
  }

  // 5. The online service's page description.
  std::string zep = beside("ZEP.plist");
  // Stays false unless ZEP.plist is a dictionary with a "URL" entry. Each label replaces the
  // built-in title only if it is a string, and the choices are fitted last so that the final
  // titles are measured.
  _zepPlistFlag = false;
  if (exists(zep)) {
    auto plist = readPlistFile(realPath(zep));
    if (plist && plist->isDict() && plist->get("URL")) {
      _zepPlistFlag = true;
      if (auto* yes = plist->get("YesLabel"); yes && yes->string())
        registZEPRadioButtonYes->setTitle(*yes->string());
      if (auto* no = plist->get("NoLabel"); no && no->string())
        registZEPRadioButtonNo->setTitle(*no->string());
      fitInvitationChoices(nib());
    }
  }

  // 6. The pre-install list.
  std::string acc = beside("ACCInstall.plist");
  if (exists(acc)) {
    auto plist = readPlistFile(realPath(acc));
    if (plist) {
      // The mere presence of the key "0" requests the pre-install, whatever its value. A missing
      // or non-boolean "IsWriteToAULog" counts as false.
      _accInstallFlag = plist->get("0") != nullptr;
      const PlistValue* write = plist->get("IsWriteToAULog");
      _session.params._isAUSupportRegion = write && write->boolean().value_or(false);
    }
  }

  // 7, 8. The launcher's part is done; the end of the run shows the
  // invitation.
  quitKickstandApp();
  _observingFinishNotification = true;

  // 9. The main window on its progress page, centred and then lowered: its
  // frame's vertical origin (from the bottom of the screen) scaled down.
  mTab->selectTabViewItemWithIdentifier("1");
  mWindow->center();
  platform::ui::Rect frame = mWindow->frame();
  // A centred origin of 200 becomes 154.24, so the window sits about 46 points lower.
  frame.y *= kMainWindowOriginFactor;
  mWindow->setFrame(frame);
  mWindow->makeKeyAndOrderFront();

  // 10. Administrator rights up front on systems that ask for them per
  // process.
  int32_t version = 0;
  // Gestalt packs the version in hexadecimal digits: 10.6.8 is 0x1068 and 10.7.0 is 0x1070, the
  // first release to pass this test. If the query fails, no right is requested here.
  if (Gestalt(gestaltSystemVersion, &version) == noErr && version > 0x106F) {
    if (obtainAdministratorRight(&_authRef) != errAuthorizationSuccess) {
      quitKickstandApp();
      errorDialogShow(res.TRMString("err_access_error"));
      // No run will start to fill the results, so the table gets its items straight from the
      // install list before the cancel.
      _session.results._tableDataArray = topLevelItemsOfInstallList(_session.params._xmlPath);
      doInstallCancel();
      return;
    }
  }

  // 11, 12. The size calculation starts the run.
  ui::Application::shared().beginSheet(*calculatingPanel, *mWindow, [this](int code) { didEndSheet(code); });
  calculatingIndicator->startAnimation();
  // With a pre-install item, accAndAppInstall starts the main run itself afterwards, so
  // beginAppInstall is not called here.
  if (_accInstallFlag) {
    accAndAppInstall(acc);
  } else {
    beginAppInstall();
  }
}

void Controller::quitKickstandApp() {
  ::ProcessSerialNumber launcher = MIGetInfo::sharedMIGetInfo().processNumberOfKickstand();
  _psn = {launcher.highLongOfPSN, launcher.lowLongOfPSN};
  AppleEvent quit = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, AEDesc::fromPSN(_psn));
  AESend(quit);
}

void Controller::notified(const std::string& name, const PlistValue& info) {
  if (name == "NSWorkspaceDidLaunchApplicationNotification") {
    const PlistValue* path = info.get("NSApplicationPath");
    // Launches of unrelated applications are ignored; only the program whose path the run stored
    // in the session is followed.
    if (!path || !path->string() || !sameFile(*path->string(), _session.flags().launchPath)) return;
    // Kept because the termination notice is matched by the process identifier recorded here.
    _launchInfo = info;
    _session.flags().setProgramWatched(true);
    platform::ProcessSerialNumber psn{
        static_cast<uint32_t>(integerValue(info.get("NSApplicationProcessSerialNumberHigh")).value_or(0)),
        static_cast<uint32_t>(integerValue(info.get("NSApplicationProcessSerialNumberLow")).value_or(0))};
    SetFrontProcess(&psn);
  } else if (name == "NSWorkspaceDidTerminateApplicationNotification") {
    auto ended = integerValue(info.get("NSApplicationProcessIdentifier"));
    auto awaited = integerValue(_launchInfo.get("NSApplicationProcessIdentifier"));
    // Both identifiers must be present, so a termination notice arriving before a launch was
    // recorded cannot end the wait.
    if (ended && awaited && *ended == *awaited) {
      _session.flags().setProgramWatched(false);
      set_q(0);
    }
  }
}

}  // namespace ostrand
