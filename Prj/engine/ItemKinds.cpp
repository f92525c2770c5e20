// Launcher-only and PDF items, and the launching of an item's program that
// launcher-only and regular items share.
#include <thread>

#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/engine/StopSignals.h"
#include "Prj/progress/Progress.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

constexpr std::chrono::milliseconds kWaitPoll{10};

}  // namespace

void InstallRun::observeApplications(bool observe) {
  // Registered on the main thread, where the notifications arrive: the
  // launch path written before it is then visible to notified().
  onMain([this, observe] {
    if (observe) {
      sys_.setApplicationObserver(
          [this](const std::string& name, const PlistValue& info) { windows_.notified(name, info); });
    } else {
      sys_.setApplicationObserver({});
    }
  });
}

InstallRun::Launch InstallRun::launchProgram(const PlistValue& launchMe) {
  std::string path = launchPathOf(launchMe, session_.params._rootFolderPath);
  session_.flags().launchPath = path;
  if (!itemExists(path)) return Launch::Failed;
  const bool wasHidden = session_.flags().hidden();
  const PlistValue* hide = launchMe.get("HideTRM");
  const bool hideRequest = hide && (hide->isBool() || hide->isNumber()) && platform::truthValue(hide);
  const bool wait = platform::isExactString(launchMe.get("WaitUntilExit"), "true");
  // The wait ends when _q drops to 0; it is set before the program starts,
  // so that a program that ends at once cannot be missed.
  session_.flags().setWaitingForProgram(true);
  if (wait) observeApplications(true);

  bool launched = false;
  std::string rootCommand = launchMe.stringFor("RootCommand");
  if (!rootCommand.empty()) {
    // The command runs with administrator rights: only a program inside the
    // launch path's folder is run, never one a climbing name leads to.
    std::string command = platform::appendPathComponent(path, rootCommand);
    if (staysInside(rootCommand) && itemExists(command)) {
      if (sys_.copyRights(_authRef, &rights_.set, flags_) != platform::errAuthorizationSuccess) {
        if (wait) observeApplications(false);
        return Launch::Refused;
      }
      launched = sys_.exeCommand(command, "", _authRef, PrivilegedCode::RunProgram) == 0;
    }
  } else {
    launched = sys_.openPath(path);
  }
  if (!launched) {
    if (wait) observeApplications(false);
    return Launch::Failed;
  }
  if (!wait) return Launch::Started;

  Progress& progress = Progress::sharedProgress();
  progress.stopTimeValue();
  while (session_.flags().waitingForProgram() && !mainThreadGone() && stopSignal() == 0) {
    if (hideRequest && !session_.flags().hidden()) onMain([this] { windows_.hideApplication(); });
    std::this_thread::sleep_for(kWaitPoll);
  }
  progress.resumeTimeValue();
  if (stopSignal() != 0) {
    // Nothing the program still does is waited for: it ends with the run.
    sys_.endLaunchedProgram(path);
    observeApplications(false);
    session_.flags().setWaitingForProgram(true);
    return Launch::Stopped;
  }
  if (!wasHidden) onMain([this] { windows_.activateApplication(); });
  observeApplications(false);
  session_.flags().setWaitingForProgram(true);
  return Launch::Waited;
}

InstallRun::Step InstallRun::recycleOrStop(const std::string& path) {
  int recycled =
      ops_.forceRecycleFiles({platform::lastPathComponent(path)}, platform::deletingLastPathComponent(path),
                             _authRef, &rights_.set, flags_);
  if (recycled == 1) session_.channel().noteReason(Reason::LockNotFixed);
  if (recycled == 2) session_.channel().noteError(RunError::Trash);
  return recycled == 0 ? GoOn : EndRun;
}

InstallRun::Step InstallRun::installLauncherOnly() {
  // 1. The program is the whole item.
  if (const PlistValue* launchMe = key("LaunchMe"); launchMe && launchMe->count() > 0) {
    switch (launchProgram(*launchMe)) {
      case Launch::Failed:
        item_.result = kItemFailed;
        break;
      case Launch::Refused:
        session_.channel().noteReason(Reason::RightsRefused);
        return EndRun;
      case Launch::Waited:
        item_.result = kItemInstalled;
        break;
      case Launch::Started:
        break;
      case Launch::Stopped:
        return stoppedBySignal();
    }
  } else {
    item_.result = kItemFailed;
  }
  // 2, 3. Its verdict.
  const int reported = session_.flags().programResult();
  if (reported == 0) {
    item_.result = kItemFailed;
    recordResult(kItemFailed);
    interrupt(Reason::InstallerFailed);
    return EndRun;
  }
  if (reported == 2) {
    item_.result = kItemNothingInstalled;
  } else {
    if (reported == 3) session_.flags().askRestart();
    if (platform::isExactString(key("RestartAfterMainInstall"), "true")) session_.flags().askRestart();
    if (reported == 1 || reported == 3) item_.record = true;
  }
  // 4. A moment for the progress display.
  Progress::sharedProgress().initializeProgressValue();
  session_.flags().setCanSetProgress(true);
  pause(0.5);
  session_.flags().setCanSetProgress(false);
  Progress::sharedProgress().releaseDestinationWatch();
  // 5. The installer log.
  if (item_.record) {
    setupLogArray();
    export_ = true;
  }
  // 6. A subordinate launcher merges only a success; recording the result
  // (step 11 of the item) is then left to the merge rule.
  if (item_.subordinate && item_.result != kItemInstalled) item_.result = kItemNothingInstalled;
  return GoOn;
}

InstallRun::Step InstallRun::installPdf() {
  const std::string& pdf = item_.searchPath;
  const std::string folder = platform::deletingLastPathComponent(pdf);
  // 1. Its folder.
  if (!ops_.checkAndModifyAuthorization(folder, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  // 2. A media copy that is not newer than the installed one is not copied.
  bool copy = item_.mediaPath.empty() || sys_.compareModificationDate(item_.mediaPath, pdf);
  // 3. The old copy goes to the Trash.
  bool movedAway = false;
  if (mainSelected() && copy && itemExists(pdf)) {
    if (!recycleOrStop(pdf)) return EndRun;
    movedAway = true;
  }
  // 4.
  pause(0.25);
  Progress::sharedProgress().initializeProgressValue();
  session_.flags().setCanSetProgress(true);
  pause(0.5);
  // 5. The copy and its desktop link.
  if (mainSelected() && copy) {
    std::string source = item_.mediaPath.empty() ? item_.dict.stringFor("PDFPath") : item_.mediaPath;
    if (!sys_.copyFiles(platform::deletingLastPathComponent(source), folder,
                        {platform::lastPathComponent(pdf)})) {
      session_.channel().noteError(RunError::Copy);
      return EndRun;
    }
    sys_.changeGroup(pdf);
    sys_.changePermission(pdf);
    item_.result = kItemInstalled;
    std::string linkName = item_.dict.stringFor("ItemName");
    if (auto shortcut = localizedEntry(item_.dict, "ShortcutName", session_.params._langCode))
      linkName = *shortcut;
    // The link is one entry of the desktop folder, never a path out of it.
    if (isAcceptedName(linkName, "ShortcutName")) {
      sys_.createSymbolicLink(pdf,
                              platform::appendPathComponent(platform::homeFolder() + "/desktop", linkName));
    }
  }
  // 6, 7.
  pause(0.25);
  session_.flags().setCanSetProgress(false);
  Progress::sharedProgress().releaseDestinationWatch();
  if (item_.result == kItemInstalled &&
      (platform::isExactString(key("appExistsAtPath"), "true") || movedAway))
    item_.result = kItemInstalledOver;
  onMain([this] { windows_.correctItemIndicator(); });
  return GoOn;
}

}  // namespace ostrand
