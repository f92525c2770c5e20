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

InstallRun::InstallRun(RunState& state, RunWindows& windows, SystemServices& services,
                       ItemOperations& operations)
    : state_(state),
      windows_(windows),
      sys_(services),
      ops_(operations),
      records_(state, services, operations, windows) {
  SIResource& res = SIResource::sharedSIResource();
  languages_.langCode = state_._langCode;
  languages_.isoLangCode = res.TRMString("ISOLangCode");
}

std::string InstallRun::installerVersion(const std::string& shortVersion) {
  size_t dot = shortVersion.rfind('.');
  std::string head = dot == std::string::npos ? shortVersion : shortVersion.substr(0, dot);
  return head + ".0";
}

void InstallRun::run(const std::string& xmlPath) {
  bool finished = false;
  if (beforeFirstItem(xmlPath)) {
    const size_t count = state_._installItems.size();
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
  state_._interruptedReason.store(kReasonNone);
  auto items = readInstallList(xmlPath);
  if (!items) {
    // An unreadable list installs nothing: the run ends at once with an
    // empty results table.
    platform::logText(platform::LogLevel::Notice, items.error());
    state_._installItems.clear();
  } else {
    state_._installItems = std::move(*items);
  }
  state_._tableDataArray = topLevelItems(state_._installItems);

  if (!_authRef) {
    if (platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults, &_authRef) !=
        platform::errAuthorizationSuccess) {
      _authRef = nullptr;
      state_._errorCode.store(kErrorAuthorization);
      return EndRun;
    }
  }
  ops_.context().authRef = _authRef;
  // Nothing of the records is read before another installer is done with
  // them: what it writes meanwhile would be overwritten by our copy.
  if (!lockRecords()) return EndRun;
  loadInstallerLogData();
  state_._notTerminate.store(1);

  sizes_ = state_._calcSumSize ? state_._calcSumSize(state_._installItems) : RunSizes{};
  sizes_.items.resize(state_._installItems.size(), 0);
  state_._sum.store(sizes_.sum);
  windows_.transcriptRunSizes(sizes_);
  onMain([this] { windows_.hideCalculatingSheet(); });

  Progress::sharedProgress().setFirstDateNow();
  state_._AUSaveFlag = false;
  if (!loadAutoUpdateLog()) {
    state_._errorCode.store(kErrorAutoUpdateLogLoad);
    return EndRun;
  }
  if (auto bundle = platform::Bundle::main()) {
    installerVersion_ = installerVersion(bundle->infoString("CFBundleShortVersionString"));
  }
  return GoOn;
}

InstallRun::Step InstallRun::installItem(size_t index, size_t count) {
  Progress& progress = Progress::sharedProgress();
  // 1. A fresh item.
  item_ = Item{};
  item_.index = index;
  item_.dict = state_._installItems[index];
  _exParam.store(1);
  item_.name = displayName(item_.dict, languages_);
  item_.subordinate = isSubordinate(item_.dict);
  item_.searchPath = effectiveSearchPath(item_.dict, state_._langCode);

  // 2, 3. Size and the folders whose growth the progress display watches.
  state_._allValue.store(sizes_.items[index]);
  if (index > 0) progress.calcTmpValue();
  progress.setDestinationPathArray(destinationList(item_.dict, item_.searchPath, state_._areaName,
                                                   state_._ZEP_INSTALL, state_._rootFolderPath));

  // A stop signal ends the run before the next item as Cancel would.
  if (!stoppedBySignal()) return EndRun;
  // 4. Stop pressed during the previous item.
  if (!state_._progreeeStopButtonEnabled.load()) {
    if (interruptAndWait(kReasonStopPressed) != kAnswerSecond) return cancelled();
    state_._dialogResult.store(kAnswerPending);
    onMain([this] { windows_.setProgreeeStopButtonEnabled(true); });
  }

  // 5. The item's disc.
  if (!mediaSearch()) return EndRun;

  // 6. The last item cannot be stopped.
  if (index + 1 == count) onMain([this] { windows_.setProgreeeStopButtonEnabled(false); });

  // 7. The family's application folder.
  if (!ops_.createDirectoryAtPathReflexively(kUtilitiesFolder, _authRef, &rights_.set, flags_,
                                             &state_._errorCode, &state_._interruptedReason)) {
    return EndRun;
  }

  // 8. The indicators.
  if (index == 0) onMain([this] { windows_.initializeAllIndicator(); });
  onMain([this] { windows_.initializeItemIndicator(item_.name); });

  // 9. Free space: twice the item's size on the volume of "/Applications".
  if (sys_.freeSizeValue() < saturatingMultiply(2, state_._allValue.load())) {
    if (item_.subordinate) recordResult(kItemFailed);
    interrupt(kReasonNoSpace);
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
    return EndRun;
  }

  // 11, 12.
  recordResult(item_.result);
  pause(0.5);
  return GoOn;
}

InstallRun::Step InstallRun::mediaSearch() {
  auto discName = localizedEntry(key("AdditionalDiscInfo") ? *key("AdditionalDiscInfo") : PlistValue(),
                                 "DiscName", state_._langCode);
  auto path = localizedEntry(item_.dict, "LocalizedPath", state_._langCode);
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
  state_._localizedItemName = item_.name;
  state_._discName = *discName;
  int reason = kReasonFirstDisc;
  for (;;) {
    if (interruptAndWait(reason) != kAnswerFirst) {
      state_._localizedItemName.clear();
      state_._discName.clear();
      return cancelled();
    }
    if (search()) break;
    reason = kReasonWrongDisc;
  }
  state_._localizedItemName.clear();
  state_._discName.clear();
  return GoOn;
}

void InstallRun::endOfRun(bool finished) {
  // An item that stopped half-way gives its folders' watches back too.
  Progress::sharedProgress().releaseDestinationWatch();
  const int reason = state_._interruptedReason.load();
  if (state_._errorCode.load() != kErrorNone) {
    recordFailure();
    interruptAndWait(kReasonErrorNumber);
  } else if (reason == kReasonLockNotFixed || reason == kReasonArchiveFailed) {
    recordFailure();
    interrupt(reason);
  } else if (reason == kReasonRightsRefused) {
    recordFailure();
    interruptAndWait(kReasonRightsRefused);
  }
  if (state_._AUSaveFlag && state_._isAUSupportRegion) saveAutoUpdateLog();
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
    state_._currentInstallState.store(kStateFinished, std::memory_order_release);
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
    state_._errorCode.store(kErrorRecordsLocked);
    state_._exitStatus.store(kExitRecordsLocked);
    onMain([this] { windows_.hideCalculatingSheet(); });
    return EndRun;
  }
  recordsLock_ = std::move(*hold);
  journal_.setWrite(RecordWrite{_authRef, &sys_});
  return GoOn;
}

// --- The protocol ---

void InstallRun::interrupt(int reason) {
  state_._dialogResult.store(kAnswerPending);
  state_._interruptedReason.store(reason);
  state_._currentInstallState.store(kStateInterrupted, std::memory_order_release);
}

int InstallRun::interruptAndWait(int reason, std::chrono::milliseconds poll) {
  interrupt(reason);
  int answer = kAnswerPending;
  while ((answer = state_._dialogResult.load()) == kAnswerPending) {
    // Nobody is left to answer once the main loop has ended; a stop signal
    // answers Cancel.
    if (mainThreadGone() || stopSignal() != 0) return kAnswerSecond;
    std::this_thread::sleep_for(poll);
  }
  return answer;
}

InstallRun::Step InstallRun::stoppedBySignal() {
  const int signal = stopSignal();
  if (signal == 0) return GoOn;
  if (state_._exitStatus.load() == 0) {
    platform::logFormat(platform::LogLevel::Notice, "the run is stopped by signal %d", signal);
    state_._exitStatus.store(stopSignalExitStatus());
    // The item in progress is failed; what it set aside goes back as the
    // caller unwinds (putBackAfterStop).
    if (item_.started) recordFailure();
  }
  return EndRun;
}

InstallRun::Step InstallRun::cancelled() {
  if (item_.subordinate && !state_._resultArray.empty()) state_._resultArray.back() = kItemFailed;
  return EndRun;
}

void InstallRun::recordResult(int result) {
  if (!item_.subordinate) {
    state_._resultArray.push_back(result);
  } else {
    bool success = result == kItemInstalled || result == kItemInstalledOver;
    if (success || result == kItemFailed) mergeSubordinate(result, success);
  }
}

void InstallRun::recordFailure() {
  if (item_.subordinate) {
    mergeSubordinate(kItemFailed, false);
  } else if (item_.started) {
    state_._resultArray.push_back(kItemFailed);
  }
}

void InstallRun::mergeSubordinate(int /*result*/, bool success) {
  if (state_._resultArray.empty()) return;
  int& last = state_._resultArray.back();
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
