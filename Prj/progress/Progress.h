// The progress of an install run, measured rather than reported: ten times a
// second the main thread sums the sizes of the folders the current item is
// being installed into and compares their growth since the item began with
// the item's and the run's expected sizes. The worker thread thus does no
// progress bookkeeping at all.
//
// Sizes are kept in KiB as doubles, percentages from 0 to 100. The tick only
// ever moves the bars forward, so a destination that shrinks first (an old
// copy being replaced) never shows a bar going back.
//
// Everything the tick touches comes through small seams so that the
// arithmetic can be exercised with a fake clock and fake folder sizes:
//   ProgressRunState  what the run tells (gate, item and run sizes)
//   ProgressDisplay   where the bars and texts go
//   the clock, the folder measurement and the text lookup as functions.
//
// Threads: displayIndividualProgress runs on the main thread; the per-item
// calls come from the install thread. One mutex guards all state, including
// the pause dates, which both threads write; the folders are measured
// outside it, on a copy of the destination list, so a long walk never keeps
// the worker waiting. With the real folder measure the tick walks nothing:
// initializeProgressValue sets up a FolderWatch of the destinations (its
// thread keeps their sizes current) and the tick reads its latest figures;
// releaseDestinationWatch, at the end of the item, gives the watches back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FolderWatch;
}

namespace ostrand {

class ProgressRunState {
 public:
  virtual ~ProgressRunState() = default;
  // True while an item is being installed; the tick does nothing otherwise.
  virtual bool canSetProgress() const = 0;
  // Bytes of the current item (0 when unknown) and of the whole run.
  virtual double allValue() const = 0;
  virtual double sum() const = 0;
};

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void showItemProgress(double value, const std::string& text) = 0;
  virtual void showRunProgress(double value, const std::string& text) = 0;
  virtual void showTimeLeft(const std::string& text) = 0;
};

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFn = std::function<Clock::time_point()>;
  // Bytes below a logical path: all forks of all files, links not followed,
  // 0 for a missing path.
  using FolderSizeFn = std::function<uint64_t(const std::string& path)>;
  using TextFn = std::function<std::string(std::string_view key)>;

  // Which time text is on screen (_r).
  enum TimeKind { kNoTime = 0, kUnknownTime = 1, kUnderHalfMinute = 2, kMinutes = 3 };

  static Progress& sharedProgress();

  // The real clock, the shared tools' folder walk (folderSizeValue) and
  // texts equal to their keys.
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void setClock(ClockFn clock);
  // A measure of one's own: the ticks then walk with it, watching nothing.
  void setFolderSize(FolderSizeFn folder_size);
  // Whether the ticks read a watch of the destinations (the default) or
  // walk them with the folder measure.
  void setWatchDestinations(bool watch);
  void setTextLookup(TextFn texts);
  void setRunState(std::shared_ptr<ProgressRunState> run);
  void setDisplay(std::shared_ptr<ProgressDisplay> display);

  // Per item, from the install thread.
  void setDestinationPathArray(std::vector<std::string> paths);
  void calcTmpValue();
  void initializeProgressValue();
  void setFirstDate(Clock::time_point date);
  void setFirstDateNow() { setFirstDate(now()); }
  void setItemProgressValue(double value);
  void setAllItemProgressValue(double value);
  // The item's copying is over (canSetProgress cleared): its folders are no
  // longer watched.
  void releaseDestinationWatch();

  // Start and end of a pause (a dialog, a wait for an outside application).
  void stopTimeValue();
  void resumeTimeValue();

  // The timer's tick, on the main thread.
  void displayIndividualProgress();

  // What the tick computed last, for the controller and for tests.
  struct Snapshot {
    double itemProgress = 0;
    double allItemProgress = 0;
    double minutesLeft = 0;
    int timeKind = kNoTime;
    double itemDestinationSize = 0;
    double itemDestinationFirstSize = 0;
    double alreadyInstalledItemSumSize = 0;
    double interval = 0;
  };
  Snapshot snapshot() const;

  // "%.0f" of a percentage, as the bars' texts show it.
  static std::string percentText(double value);

 private:
  Clock::time_point now() const;
  double measure(const std::vector<std::string>& paths) const;
  // The current item's destinations, from the watch unless walk is asked
  // for; nothing for an item of unknown size.
  std::optional<double> measureItem(bool walk = false) const;
  std::string timeText(int kind, double minutes) const;

  ClockFn clock_;
  FolderSizeFn folder_size_;
  TextFn texts_;
  std::shared_ptr<ProgressRunState> run_;
  std::shared_ptr<ProgressDisplay> display_;
  bool watch_destinations_ = true;
  std::shared_ptr<platform::FolderWatch> watch_;

  mutable std::mutex mutex_;
  double _itemDestinationSize = 0;
  double _itemDestinationfirstSize = 0;
  double _itemAllSize = 0;
  double _itemProgressValue = 0;
  double _itemPreProgressValue = 0;
  double _sumSize = 0;
  double _alreadyInstalledItemSumSize = 0;
  double _allItemProgressValue = 0;
  double _allItemPreProgressValue = 0;
  double _interval = 0;
  double _mm = 0;
  int _r = kNoTime;
  std::optional<Clock::time_point> _stopTime;
  std::optional<Clock::time_point> _resumeTime;
  double _stopTimeInterval = 0;
  std::optional<Clock::time_point> _firstDate;
  std::vector<std::string> _destinationPathArray;
};

}  // namespace ostrand
