#include "Prj/progress/Progress.h"

#include <algorithm>
#include <cmath>

#include "Prj/services/MITool.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/FolderWatch.h"

namespace ostrand {
namespace {

// The item bar jumps to full from here on: the last few percent of an item
// are often metadata the expected size did not count.
constexpr double kItemFullFrom = 98;
// Below this share of the run an estimate of the time left is noise.
constexpr double kEstimateFrom = 3;
constexpr double kUnknownMinutes = -1;

double seconds(Progress::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double kibOf(uint64_t bytes) { return std::floor(static_cast<double>(bytes) / 1024); }

}  // namespace

Progress& Progress::sharedProgress() {
  static Progress shared;
  return shared;
}

Progress::Progress()
    : clock_([] { return Clock::now(); }),
      folder_size_([](const std::string& path) { return MITool::sharedMITool().folderSizeValue(path); }),
      texts_([](std::string_view key) { return std::string(key); }) {}

Progress::~Progress() = default;

void Progress::setClock(ClockFn clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Progress::setFolderSize(FolderSizeFn folder_size) {
  std::lock_guard lock(mutex_);
  folder_size_ = std::move(folder_size);
  watch_destinations_ = false;
}

void Progress::setWatchDestinations(bool watch) {
  std::lock_guard lock(mutex_);
  watch_destinations_ = watch;
}

void Progress::releaseDestinationWatch() {
  std::shared_ptr<platform::FolderWatch> released;
  std::lock_guard lock(mutex_);
  released = std::move(watch_);
}

void Progress::setTextLookup(TextFn texts) {
  std::lock_guard lock(mutex_);
  texts_ = std::move(texts);
}

void Progress::setRunState(std::shared_ptr<ProgressRunState> run) {
  std::lock_guard lock(mutex_);
  run_ = std::move(run);
}

void Progress::setDisplay(std::shared_ptr<ProgressDisplay> display) {
  std::lock_guard lock(mutex_);
  display_ = std::move(display);
}

Progress::Clock::time_point Progress::now() const {
  ClockFn clock;
  {
    std::lock_guard lock(mutex_);
    clock = clock_;
  }
  return clock();
}

double Progress::measure(const std::vector<std::string>& paths) const {
  FolderSizeFn size;
  {
    std::lock_guard lock(mutex_);
    size = folder_size_;
  }
  double total = 0;
  for (const auto& path : paths) total += kibOf(size(path));
  return total;
}

void Progress::setDestinationPathArray(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  _destinationPathArray = std::move(paths);
}

std::optional<double> Progress::measureItem(bool walk) const {
  std::vector<std::string> paths;
  std::shared_ptr<platform::FolderWatch> watch;
  {
    std::lock_guard lock(mutex_);
    if (_itemAllSize == 0) return std::nullopt;
    paths = _destinationPathArray;
    if (!walk) watch = watch_;
  }
  if (!watch) return measure(paths);
  double total = 0;
  for (uint64_t bytes : watch->sizes()) total += kibOf(bytes);
  return total;
}

void Progress::calcTmpValue() {
  // Measured once more now that the item is done: an item copied between
  // two ticks would otherwise count nothing towards the run.
  const std::optional<double> measured = measureItem(true);
  releaseDestinationWatch();
  std::lock_guard lock(mutex_);
  if (measured) _itemDestinationSize = std::max(_itemDestinationSize, *measured);
  // An item whose size nobody knew still counts for something, so the run
  // bar moves when it ends.
  _alreadyInstalledItemSumSize += _itemAllSize == 0 ? 1 : _itemDestinationSize - _itemDestinationfirstSize;
}

void Progress::initializeProgressValue() {
  std::vector<std::string> paths;
  std::shared_ptr<ProgressRunState> run;
  bool watching = false;
  {
    std::lock_guard lock(mutex_);
    paths = _destinationPathArray;
    run = run_;
    // An item of unknown size is never measured by the ticks.
    watching = watch_destinations_ && run && run->allValue() != 0;
  }
  releaseDestinationWatch();
  // The watch's first measure is the walk the item would begin with anyway.
  std::shared_ptr<platform::FolderWatch> watch;
  double first = 0;
  if (watching) {
    std::vector<std::string> real;
    for (const auto& path : paths) real.push_back(platform::realPath(path));
    watch = std::make_shared<platform::FolderWatch>(std::move(real));
    for (uint64_t bytes : watch->sizes()) first += kibOf(bytes);
  } else {
    first = measure(paths);
  }
  std::lock_guard lock(mutex_);
  watch_ = std::move(watch);
  _itemDestinationfirstSize = first;
  _itemPreProgressValue = 0;
  _itemProgressValue = 0;
  _itemAllSize = run ? run->allValue() / 1024 : 0;
  _sumSize = run ? run->sum() / 1024 : 0;
  _stopTimeInterval = 0;
  _mm = 0;
  _interval = 0;
  _r = kNoTime;
}

void Progress::setFirstDate(Clock::time_point date) {
  std::lock_guard lock(mutex_);
  _firstDate = date;
}

void Progress::setItemProgressValue(double value) {
  std::lock_guard lock(mutex_);
  _itemProgressValue = value;
}

void Progress::setAllItemProgressValue(double value) {
  std::lock_guard lock(mutex_);
  _allItemProgressValue = value;
}

void Progress::stopTimeValue() {
  auto t = now();
  std::lock_guard lock(mutex_);
  _stopTime = t;
}

void Progress::resumeTimeValue() {
  auto t = now();
  std::lock_guard lock(mutex_);
  _resumeTime = t;
}

std::string Progress::percentText(double value) { return platform::format("%.0f", value); }

std::string Progress::timeText(int kind, double minutes) const {
  switch (kind) {
    case kUnknownTime:
      return texts_("str111");
    case kUnderHalfMinute:
      return texts_("str112");
    default:
      return platform::format(texts_("str113"), minutes);
  }
}

void Progress::displayIndividualProgress() {
  std::shared_ptr<ProgressRunState> run;
  {
    std::lock_guard lock(mutex_);
    run = run_;
  }
  // Between items the tick costs nothing beyond this question.
  if (!run || !run->canSetProgress()) return;
  // Measured before taking the lock: the walk is the slow part of a tick.
  const double measured = measureItem().value_or(0);
  const Clock::time_point t = now();

  std::shared_ptr<ProgressDisplay> display;
  double item_shown = 0, all_shown = 0;
  std::string item_text, all_text, time_text;
  bool time_changed = false;
  {
    std::lock_guard lock(mutex_);
    display = display_;
    if (_stopTime && _resumeTime) {
      _stopTimeInterval = seconds(*_resumeTime - *_stopTime);
      _stopTime.reset();
      _resumeTime.reset();
    }
    if (!_firstDate) _firstDate = t;
    if (_stopTimeInterval != 0) {
      *_firstDate +=
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_stopTimeInterval));
      _stopTimeInterval = 0;
    }
    _interval = seconds(t - *_firstDate);

    double done = 0;
    if (_itemAllSize == 0) {
      _itemProgressValue = 100;
      if (_alreadyInstalledItemSumSize == 0) _alreadyInstalledItemSumSize = 1;
      done = _alreadyInstalledItemSumSize;
    } else {
      _itemDestinationSize = measured;
      if (_itemProgressValue != 100) {
        _itemProgressValue = (_itemDestinationSize - _itemDestinationfirstSize) / _itemAllSize * 100;
      }
      done = _itemDestinationSize - _itemDestinationfirstSize + _alreadyInstalledItemSumSize;
    }
    // A run of unknown size shows nothing done and no estimate until it has
    // one, instead of the infinity or NaN the division would give.
    const double percent = _sumSize > 0 ? done / _sumSize * 100 : 0;
    _allItemProgressValue = percent;
    _mm = percent >= kEstimateFrom ? _interval * (_sumSize / done - 1) / 60 : kUnknownMinutes;

    _allItemProgressValue = std::min(_allItemProgressValue, 100.0);
    _itemProgressValue = std::max(_itemProgressValue, _itemPreProgressValue);
    _allItemProgressValue = std::max(_allItemProgressValue, _allItemPreProgressValue);

    item_shown = _itemProgressValue > kItemFullFrom ? 100 : _itemProgressValue;
    item_text = percentText(item_shown);
    all_shown = _allItemProgressValue;
    all_text = percentText(all_shown);
    _itemPreProgressValue = item_shown;
    _allItemPreProgressValue = all_shown;

    int kind = _mm == kUnknownMinutes ? kUnknownTime : _mm < 0.5 ? kUnderHalfMinute : kMinutes;
    if (kind != _r) {
      _r = kind;
      time_changed = true;
      time_text = timeText(kind, _mm);
    }
  }
  if (!display) return;
  // The estimate first, so that the bars are shown (and recorded) with the
  // time that goes with their values.
  if (time_changed) display->showTimeLeft(time_text);
  display->showItemProgress(item_shown, item_text);
  display->showRunProgress(all_shown, all_text);
}

Progress::Snapshot Progress::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{_itemProgressValue,        _allItemProgressValue,        _mm,      _r, _itemDestinationSize,
                  _itemDestinationfirstSize, _alreadyInstalledItemSumSize, _interval};
}

}  // namespace ostrand
