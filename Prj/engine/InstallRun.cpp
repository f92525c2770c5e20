// The install run on the install thread: the walk over the items, the
// interruption protocol and the end of the run.
#include "Prj/engine/InstallRun.h"

#include <chrono>
#include <thread>

#include "Prj/engine/FileState.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/engine/RunSizes.h"
#include "Prj/engine/StopSignals.h"
#include "Prj/progress/Progress.h"
#include "Prj/services/InstallerVersion.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/DesktopEntries.h"

namespace ostrand {

using platform::RunLoop;

namespace {

constexpr const char* kUtilitiesFolder = "/Applications/Korvid Utilities/";

}  // namespace

InstallRun::InstallRun(RunSession& session, RunWindows& windows, SystemServices& services,
                       ItemOperations& operations)
    : session_(session),
      windows_(windows),
      sys_(services),
      ops_(operations),
      records_(session, services, operations, windows) {
  SIResource& res = SIResource::sharedSIResource();
  languages_.langCode = session_.params._langCode;
  languages_.isoLangCode = res.TRMString("ISOLangCode");
}

void InstallRun::run(const std::string& xmlPath) {
  bool finished = false;
  if (beforeFirstItem(xmlPath)) {
    const size_t count = session_.results._installItems.size();
    bool goOn = true;
    for (size_t i = 0; i < count && goOn; ++i) goOn = installItem(i, count);
    if (goOn) {
      onMain([this] { windows_.correctAllIndicator(); });
      pause(0.5);
      finished = true;
    }
  }
  // Whatever the run installed or deleted, stopped or not, the desktop's
  // menus follow.
  platform::syncDesktopEntries("/Applications");
  endOfRun(finished);
}

InstallRun::Step InstallRun::beforeFirstItem(const std::string& xmlPath) {
  session_.channel().noteReason(Reason::None);
  auto items = readInstallList(xmlPath);
  if (!items) {
    // An unreadable list (not a property list, a folder, an item missing)
    // installs nothing: the user is told so with its number, and the run
    // ends on the stopped page with an empty results table.
    platform::logText(platform::LogLevel::Notice, items.error());
    session_.results._installItems.clear();
    session_.results._tableDataArray.clear();
    session_.channel().noteError(RunError::ListUnreadable);
    onMain([this] { windows_.hideCalculatingSheet(); });
    return EndRun;
  }
  session_.results._installItems = std::move(*items);
  session_.results._tableDataArray = topLevelItems(session_.results._installItems);

  if (!_authRef) {
    if (platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults, &_authRef) !=
        platform::errAuthorizationSuccess) {
      _authRef = nullptr;
      session_.channel().noteError(RunError::Authorization);
      return EndRun;
    }
  }
  ops_.context().authRef = _authRef;
  // Nothing of the records is read before another installer is done with
  // them: what it writes meanwhile would be overwritten by our copy.
  if (!lockRecords()) return EndRun;
  loadInstallerLogData();
  session_.flags().setQuitRefused(true);

  sizes_ = session_.params._calcSumSize ? session_.params._calcSumSize(session_.results._installItems)
                                        : RunSizes{};
  sizes_.items.resize(session_.results._installItems.size(), 0);
  session_.flags().setRunBytes(sizes_.sum);
  windows_.transcriptRunSizes(sizes_);
  onMain([this] { windows_.hideCalculatingSheet(); });

  Progress::sharedProgress().setFirstDateNow();
  session_.results._AUSaveFlag = false;
  if (!loadAutoUpdateLog()) {
    session_.channel().noteError(RunError::AutoUpdateLogLoad);
    return EndRun;
  }
  installerVersion_ = bundleInstallerVersion();
  return GoOn;
}

InstallRun::Step InstallRun::installItem(size_t index, size_t count) {
  Progress& progress = Progress::sharedProgress();
  // 1. A fresh item.
  item_ = Item{};
  item_.index = index;
  item_.dict = session_.results._installItems[index];
  session_.flags().setProgramResult(1);
  item_.name = displayName(item_.dict, languages_);
  item_.subordinate = isSubordinate(item_.dict);
  item_.searchPath = effectiveSearchPath(item_.dict, session_.params._langCode);

  // 2, 3. Size and the folders whose growth the progress display watches.
  session_.flags().setItemBytes(sizes_.items[index]);
  if (index > 0) progress.calcTmpValue();
  progress.setDestinationPathArray(destinationList(item_.dict, item_.searchPath, session_.params._areaName,
                                                   session_.params._ZEP_INSTALL,
                                                   session_.params._rootFolderPath));

  // A stop signal ends the run before the next item as Cancel would.
  if (!stoppedBySignal()) return EndRun;
  // 4. Stop pressed during the previous item.
  if (!session_.flags().stopButtonEnabled()) {
    if (interruptAndWait(Reason::StopPressed) != Answer::Second) return cancelled();
    session_.channel().clearAnswer();
    onMain([this] { windows_.setProgreeeStopButtonEnabled(true); });
  }

  // 5. The item's disc.
  if (!mediaSearch()) return EndRun;

  // 6. The last item cannot be stopped.
  if (index + 1 == count) onMain([this] { windows_.setProgreeeStopButtonEnabled(false); });

  // 7. The family's application folder.
  if (!makeFolder(kUtilitiesFolder)) {
    return EndRun;
  }

  // 8. The indicators.
  if (index == 0) onMain([this] { windows_.initializeAllIndicator(); });
  onMain([this] { windows_.initializeItemIndicator(item_.name); });

  // 9. Free space: twice the item's size on the volume of "/Applications".
  if (sys_.freeSizeValue() < saturatingMultiply(2, session_.flags().itemBytes())) {
    if (item_.subordinate) recordResult(kItemFailed);
    interrupt(Reason::NoSpace);
    return EndRun;
  }

  // 10. The item by its kind.
  item_.started = true;
  Step goOn = GoOn;
  switch (itemKindOf(item_.searchPath)) {
    case ItemKind::LauncherOnly:
      goOn = installLauncherOnly();
      break;
    case ItemKind::Pdf:
      goOn = installPdf();
      break;
    case ItemKind::Regular:
      goOn = installRegular();
      break;
  }
  if (!goOn) {
    putBackAfterStop();
    removeUnpackFolder();
    return EndRun;
  }

  // 11, 12.
  recordResult(item_.result);
  pause(0.5);
  return GoOn;
}

InstallRun::Step InstallRun::mediaSearch() {
  auto discName = localizedEntry(key("AdditionalDiscInfo") ? *key("AdditionalDiscInfo") : PlistValue(),
                                 "DiscName", session_.params._langCode);
  auto path = localizedEntry(item_.dict, "LocalizedPath", session_.params._langCode);
  if (!discName || discName->empty() || !path || path->empty()) return GoOn;
  auto search = [&] {
    for (const std::string& volume : sys_.mountedVolumes()) {
      std::string candidate = platform::appendPathComponent(volume, *path);
      if (itemExists(candidate)) {
        item_.mediaPath = candidate;
        return true;
      }
    }
    return false;
  };
  if (search()) return GoOn;
  // The disc cannot be ejected while the sibling holds it; the question is
  // asked either way.
  if (int status = sys_.quitHoldfast(); status != 0) {
    platform::logFormat(platform::LogLevel::Notice, "the sibling holding the disc did not quit: status %d",
                        status);
  }
  InterruptionTexts texts;
  texts.discName = *discName;
  texts.localizedItemName = item_.name;
  Reason reason = Reason::FirstDisc;
  for (;;) {
    if (interruptAndWait(reason, texts) != Answer::First) return cancelled();
    if (search()) break;
    reason = Reason::WrongDisc;
  }
  return GoOn;
}

void InstallRun::endOfRun(bool finished) {
  // An item that stopped half-way gives its folders' watches back too.
  Progress::sharedProgress().releaseDestinationWatch();
  const Reason reason = session_.channel().reason();
  if (session_.channel().error() != RunError::None) {
    recordFailure();
    interruptAndWait(Reason::ErrorNumber);
  } else if (reason == Reason::LockNotFixed || reason == Reason::ArchiveFailed) {
    recordFailure();
    interrupt(reason);
  } else if (reason == Reason::RightsRefused) {
    recordFailure();
    interruptAndWait(Reason::RightsRefused);
  }
  if (session_.results._AUSaveFlag && session_.params._isAUSupportRegion) saveAutoUpdateLog();
  if (export_) exportInstallerLog();
  // Whatever could not be put back is named in the log already; the journal
  // is only for a run that could not get this far.
  journal_.finish();
  recordsLock_.reset();
  // The rights go before the end is published: from then on the main thread
  // may end the application, and the controller with it.
  if (_authRef) {
    // The operations keep a copy for the steps that take none; a later step
    // must find no reference rather than a freed one.
    ops_.context().authRef = nullptr;
    platform::AuthorizationFree(_authRef, platform::kAuthorizationFlagDestroyRights);
    _authRef = nullptr;
  }
  // The records are written before the finished state is published, so
  // that the closing panels (and a quit from them) never cut them short.
  if (finished) {
    session_.channel().finish();
  } else {
    // Not waited for: the run (and this object) ends meanwhile. A reason
    // the install thread did not wait for (2, 3, 5, 7) may not have been
    // seen by the state watch yet; it is handled first, so that its message
    // is shown before the closing page.
    RunWindows* windows = &windows_;
    onMain(
        [windows] {
          if (windows->runTimersActive()) windows->watchInstallState();
          windows->doInstallCancel();
        },
        false);
  }
}

InstallRun::Step InstallRun::lockRecords() {
  RecordsLock::Options options;
  options.authRef = _authRef;
  options.services = &sys_;
  options.waiting = [this] {
    std::string text = SIResource::sharedSIResource().TRMString("Waiting for another installer");
    onMain([this, text] { windows_.showCalculatingText(text); });
  };
  auto hold = RecordsLock::acquire(options);
  if (!hold) {
    platform::logFormat(platform::LogLevel::Error, "the run installs nothing: %s", hold.error());
    session_.channel().noteError(RunError::RecordsLocked);
    session_.flags().setExitStatus(kExitRecordsLocked);
    onMain([this] { windows_.hideCalculatingSheet(); });
    return EndRun;
  }
  recordsLock_ = std::move(*hold);
  journal_.setWrite(RecordWrite{_authRef, &sys_});
  return GoOn;
}

// --- The protocol ---

void InstallRun::interrupt(Reason reason) { session_.channel().interrupt(reason); }

Answer InstallRun::interruptAndWait(Reason reason, InterruptionTexts texts, std::chrono::milliseconds poll) {
  // Nobody is left to answer once the main loop has ended; a stop signal
  // answers Cancel.
  return session_.channel().interruptAndWait(
      reason, [this] { return mainThreadGone() || stopSignal() != 0; }, std::move(texts), poll);
}

bool InstallRun::noted(bool done, const OperationCodes& codes) { return session_.noted(done, codes); }

bool InstallRun::makeFolder(const std::string& path) {
  OperationCodes codes;
  return noted(ops_.createDirectoryAtPathReflexively(path, _authRef, &rights_.set, flags_, &codes), codes);
}

InstallRun::Step InstallRun::stoppedBySignal() {
  const int signal = stopSignal();
  if (signal == 0) return GoOn;
  if (session_.flags().exitStatus() == 0) {
    platform::logFormat(platform::LogLevel::Notice, "the run is stopped by signal %d", signal);
    session_.flags().setExitStatus(stopSignalExitStatus());
    // The item in progress is failed; what it set aside goes back as the
    // caller unwinds (putBackAfterStop).
    if (item_.started) recordFailure();
  }
  return EndRun;
}

InstallRun::Step InstallRun::cancelled() {
  if (item_.subordinate && !session_.results._resultArray.empty())
    session_.results._resultArray.back() = kItemFailed;
  return EndRun;
}

void InstallRun::recordResult(int result) {
  if (!item_.subordinate) {
    session_.results._resultArray.push_back(result);
  } else {
    bool success = result == kItemInstalled || result == kItemInstalledOver;
    if (success || result == kItemFailed) mergeSubordinate(result, success);
  }
}

void InstallRun::recordFailure() {
  if (item_.subordinate) {
    mergeSubordinate(kItemFailed, false);
  } else if (item_.started) {
    session_.results._resultArray.push_back(kItemFailed);
  }
}

void InstallRun::mergeSubordinate(int /*result*/, bool success) {
  if (session_.results._resultArray.empty()) return;
  int& last = session_.results._resultArray.back();
  if (!success) {
    last = kItemFailed;
  } else if (last == kItemNothingInstalled) {
    last = kItemInstalledOver;
  }
}

void InstallRun::onMain(std::function<void()> work, bool wait) {
  RunLoop::main().performOnMainThread(std::move(work), wait);
}

void InstallRun::pause(double seconds) {
  double scale = platform::settings().number("OSTRAND_PAUSE_SCALE", 1.0);
  if (scale > 0 && seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds * scale));
}

bool InstallRun::mainThreadGone() const { return RunLoop::main().isTerminated(); }

bool InstallRun::mainSelected() const { return ostrand::mainSelected(item_.dict); }

}  // namespace ostrand
