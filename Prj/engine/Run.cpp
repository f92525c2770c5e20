// The install run: its start on the main thread, the install thread's walk
// over the items, the end of the run and the cancelled run's end on the main
// thread.
#include <chrono>
#include <thread>

#include "Prj/Controller/EventGlobals.h"
#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/ui/AttributedText.h"
#include "Prj/ui/Progress.h"
#include "Prj/ui/SIResource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Transcript.h"

namespace ostrand {

using platform::RunLoop;

namespace {

constexpr const char* kUtilitiesFolder = "/Applications/Korvid Utilities/";

// What an unattended run's log shows of the sizes the bars are measured against.
void transcriptSizes(const RunSizes& sizes) {
  platform::ui::writeTranscriptLine({{"kind", "sizes"}, {"items", sizes.items}, {"total", sizes.sum}});
}

}  // namespace

// --- Controller's side ---

void Controller::setSystemServices(SystemServices* services) {
  systemServices_ = services;
  itemOperations_.reset();
}

SystemServices& Controller::systemServices() {
  return systemServices_ ? *systemServices_ : defaultSystemServices();
}

ItemOperations& Controller::itemOperations() {
  if (!itemOperations_) itemOperations_ = std::make_shared<ItemOperations>(systemServices());
  return *itemOperations_;
}

void Controller::prepareItemOperations() {
  SIResource& res = SIResource::sharedSIResource();
  OperationContext& context = itemOperations().context();
  context.discRoot = _rootFolderPath;
  context.localizedReadMeName = res.TRMString("ReadMe.rtf");
  context.dittoDetailFormat = res.TRMString("err_ditto_detail");
  context.zepInstall = _ZEP_INSTALL;
  context.launchedByDeltaflow = _isLaunchedByDeltaflow;
  context.componentMode = _isComponentMode;
  context.showOutputError = [this](const PlistValue& info) {
    RunLoop::main().performOnMainThread([this, info] { showOutputError(info); }, true);
  };
}

void Controller::beginAppInstall() {
  prepareItemOperations();
  if (!_calcSumSize) {
    _calcSumSize = [sources = SizeSources{_rootFolderPath, _langCode, _areaName, _ZEP_INSTALL, {}}](
                       const PlistValue::Array& items) { return calcSumSize(items, sources); };
  }
  startRunTimers();
  if (_installThread.thread.joinable()) return;  // one run per process
  _installThread.thread = std::thread([this, path = _xmlPath] { install(path); });
}

void Controller::install(std::string xmlPath) {
  InstallRun run(*this);
  run.run(xmlPath);
}

void Controller::doInstallCancel() {
  _notTerminate.store(0);
  if (_isLaunchedByDeltaflow) {
    completeButtonAction();
    return;
  }
  setAttributedText(lastPanelStrField, SIResource::sharedSIResource().TRMString("str3"));
  if (_LaunchedByHUB == 1 && _ZEP_INSTALL == 1 && _zepPlistFlag) {
    invitationPanelShow();
  } else {
    showResultPage();
  }
}

// --- The install thread ---

InstallRun::InstallRun(Controller& controller)
    : c_(controller), sys_(controller.systemServices()), ops_(controller.itemOperations()) {
  SIResource& res = SIResource::sharedSIResource();
  languages_.langCode = c_._langCode;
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
    const size_t count = c_._installItems.size();
    bool goOn = true;
    for (size_t i = 0; i < count && goOn; ++i) goOn = installItem(i, count);
    if (goOn) {
      onMain([this] { c_.correctAllIndicator(); });
      pause(0.5);
      finished = true;
    }
  }
  endOfRun(finished);
}

InstallRun::Step InstallRun::beforeFirstItem(const std::string& xmlPath) {
  c_._interruptedReason.store(0);
  auto items = readInstallList(xmlPath);
  if (!items) {
    // An unreadable list installs nothing: the run ends at once with an
    // empty results table.
    platform::logText(platform::LogLevel::Notice, items.error());
    c_._installItems.clear();
  } else {
    c_._installItems = std::move(*items);
  }
  c_._tableDataArray = topLevelItems(c_._installItems);
  loadInstallerLogData();

  if (!_authRef) {
    if (platform::AuthorizationCreate(nullptr, nullptr, platform::kAuthorizationFlagDefaults, &_authRef) !=
        platform::errAuthorizationSuccess) {
      _authRef = nullptr;
      c_._errorCode.store(7);
      return false;
    }
  }
  ops_.context().authRef = _authRef;
  c_._notTerminate.store(1);

  sizes_ = c_._calcSumSize ? c_._calcSumSize(c_._installItems) : RunSizes{};
  sizes_.items.resize(c_._installItems.size(), 0);
  c_._sum.store(sizes_.sum);
  transcriptSizes(sizes_);
  onMain([this] { c_.hideCalculatingSheet(); });

  Progress::sharedProgress().setFirstDateNow();
  c_._AUSaveFlag = false;
  if (!loadAutoUpdateLog()) {
    c_._errorCode.store(21);
    return false;
  }
  if (auto bundle = platform::Bundle::main()) {
    installerVersion_ = installerVersion(bundle->infoString("CFBundleShortVersionString"));
  }
  return true;
}

InstallRun::Step InstallRun::installItem(size_t index, size_t count) {
  Progress& progress = Progress::sharedProgress();
  // 1. A fresh item.
  item_ = Item{};
  item_.index = index;
  item_.dict = c_._installItems[index];
  _exParam.store(1);
  item_.name = displayName(item_.dict, languages_);
  item_.subordinate = isSubordinate(item_.dict);
  item_.searchPath = effectiveSearchPath(item_.dict, c_._langCode);

  // 2, 3. Size and the folders whose growth the progress display watches.
  c_._allValue.store(sizes_.items[index]);
  if (index > 0) progress.calcTmpValue();
  progress.setDestinationPathArray(
      destinationList(item_.dict, item_.searchPath, c_._areaName, c_._ZEP_INSTALL, c_._rootFolderPath));

  // 4. Stop pressed during the previous item.
  if (!c_.isProgreeeStopButtonEnabled()) {
    if (interruptAndWait(1) != 2) return cancelled();
    c_._dialogResult.store(0);
    onMain([this] { c_.setProgreeeStopButtonEnabled(true); });
  }

  // 5. The item's disc.
  if (!mediaSearch()) return false;

  // 6. The last item cannot be stopped.
  if (index + 1 == count) onMain([this] { c_.setProgreeeStopButtonEnabled(false); });

  // 7. The family's application folder.
  if (!ops_.createDirectoryAtPathReflexively(kUtilitiesFolder, _authRef, &rights_.set, flags_, &c_._errorCode,
                                             &c_._interruptedReason)) {
    return false;
  }

  // 8. The indicators.
  if (index == 0) onMain([this] { c_.initializeAllIndicator(); });
  onMain([this] { c_.initializeItemIndicator(item_.name); });

  // 9. Free space: twice the item's size on the volume of "/Applications".
  if (sys_.freeSizeValue() < 2 * c_._allValue.load()) {
    if (item_.subordinate) recordResult(3);
    interrupt(3);
    return false;
  }

  // 10. The item by its kind.
  item_.started = true;
  Step goOn = true;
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
    return false;
  }

  // 11, 12.
  recordResult(item_.result);
  pause(0.5);
  return true;
}

InstallRun::Step InstallRun::mediaSearch() {
  auto discName = localizedEntry(key("AdditionalDiscInfo") ? *key("AdditionalDiscInfo") : PlistValue(),
                                 "DiscName", c_._langCode);
  auto path = localizedEntry(item_.dict, "LocalizedPath", c_._langCode);
  if (!discName || discName->empty() || !path || path->empty()) return true;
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
  if (search()) return true;
  (void)sys_.quitHoldfast();
  c_._localizedItemName = item_.name;
  c_._discName = *discName;
  int reason = 10;
  for (;;) {
    if (interruptAndWait(reason) != 1) {
      c_._localizedItemName.clear();
      c_._discName.clear();
      return cancelled();
    }
    if (search()) break;
    reason = 11;
  }
  c_._localizedItemName.clear();
  c_._discName.clear();
  return true;
}

void InstallRun::endOfRun(bool finished) {
  // An item that stopped half-way gives its folders' watches back too.
  Progress::sharedProgress().releaseDestinationWatch();
  const int reason = c_._interruptedReason.load();
  if (c_._errorCode.load() != 0) {
    recordFailure();
    interruptAndWait(8);
  } else if (reason == 5 || reason == 7) {
    recordFailure();
    interrupt(reason);
  } else if (reason == 9) {
    recordFailure();
    interruptAndWait(9);
  }
  if (c_._AUSaveFlag && c_._isAUSupportRegion) saveAutoUpdateLog();
  if (export_) exportInstallerLog();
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
    c_._currentInstallState.store(1, std::memory_order_release);
  } else {
    // Not waited for: the run (and this object) ends meanwhile. A reason
    // the install thread did not wait for (2, 3, 5, 7) may not have been
    // seen by the state watch yet; it is handled first, so that its message
    // is shown before the closing page.
    Controller* controller = &c_;
    onMain(
        [controller] {
          if (controller->_watchInstallStateTimer != 0) controller->watchInstallState();
          controller->doInstallCancel();
        },
        false);
  }
}

// --- The protocol ---

void InstallRun::interrupt(int reason) {
  c_._dialogResult.store(0);
  c_._interruptedReason.store(reason);
  c_._currentInstallState.store(2, std::memory_order_release);
}

int InstallRun::interruptAndWait(int reason, std::chrono::milliseconds poll) {
  interrupt(reason);
  int answer = 0;
  while ((answer = c_._dialogResult.load()) == 0) {
    // Nobody is left to answer once the main loop has ended.
    if (mainThreadGone()) return 2;
    std::this_thread::sleep_for(poll);
  }
  return answer;
}

InstallRun::Step InstallRun::cancelled() {
  if (item_.subordinate && !c_._resultArray.empty()) c_._resultArray.back() = 3;
  return false;
}

void InstallRun::recordResult(int result) {
  if (!item_.subordinate) {
    c_._resultArray.push_back(result);
  } else {
    bool success = result == 1 || result == 2;
    if (success || result == 3) mergeSubordinate(result, success);
  }
}

void InstallRun::recordFailure() {
  if (item_.subordinate) {
    mergeSubordinate(3, false);
  } else if (item_.started) {
    c_._resultArray.push_back(3);
  }
}

void InstallRun::mergeSubordinate(int /*result*/, bool success) {
  if (c_._resultArray.empty()) return;
  int& last = c_._resultArray.back();
  if (!success) {
    last = 3;
  } else if (last == 0) {
    last = 2;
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
