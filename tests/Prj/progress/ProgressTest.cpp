/*
 * Drives the progress figures with a clock and folder sizes held by the test, so that percentages
 * and time estimates come out exact. The fake run supplies the expected sizes and the switch that
 * lets a tick through; the fake display keeps what it was last shown. A case starts an item, which
 * takes the destination's present size as its baseline, then moves the size and the clock and
 * ticks. Starting a later item first closes the one before it, so that its growth is carried into
 * the run's total.
 */
#include <gtest/gtest.h>

#include <map>

#include "Prj/progress/Progress.h"
#include "platform/foundation/Format.h"

namespace ostrand {
namespace {

using namespace std::chrono_literals;

// While can is false a tick shows nothing. Both sizes are in bytes, whereas the snapshot figures
// the tests compare are in KiB.
struct FakeRun : ProgressRunState {
  bool can = true;
  double item_bytes = 0;
  double run_bytes = 0;
  bool canSetProgress() const override { return can; }
  double allValue() const override { return item_bytes; }
  double sum() const override { return run_bytes; }
};

// The -1 tells a bar that was never shown from one shown at 0. ticks counts item updates only;
// times keeps the time texts in order, so a test can see that one was not written again.
struct FakeDisplay : ProgressDisplay {
  double item = -1, run = -1;
  std::string item_text, run_text;
  std::vector<std::string> times;
  int ticks = 0;
  void showItemProgress(double value, const std::string& text) override {
    item = value;
    item_text = text;
    ++ticks;
  }
  void showRunProgress(double value, const std::string& text) override {
    run = value;
    run_text = text;
  }
  void showTimeLeft(const std::string& text) override { times.push_back(text); }
};

constexpr double KiB = 1024;

// A run in KiB: the destination folders' sizes and the clock are the
// test's to move.
class ProgressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    progress.setClock([this] { return now; });
    // sizes holds KiB but the callback answers in bytes. The map inserts 0 for a folder not set
    // yet, so it counts as empty.
    progress.setFolderSize([this](const std::string& path) { return sizes[path] * 1024; });
    progress.setTextLookup([](std::string_view key) {
      // Only this key yields a format with a number; any other key comes back as itself, which is
      // why the tests expect str111 and str112 literally.
      return key == "str113" ? std::string("about %.1f minutes") : std::string(key);
    });
    progress.setRunState(run);
    progress.setDisplay(display);
  }

  // Starts an item of item_kib expected KiB in folder "/dest" of a run of run_kib.
  void startItem(double item_kib, double run_kib, bool first = true) {
    run->can = false;
    // Closes the ending item while the run still reports that item's sizes; the next lines
    // overwrite them.
    if (!first) progress.calcTmpValue();
    run->item_bytes = item_kib * KiB;
    run->run_bytes = run_kib * KiB;
    progress.setDestinationPathArray({"/dest"});
    progress.initializeProgressValue();
    // Later items leave the start date alone, so the estimate spans the whole run.
    if (first) progress.setFirstDate(now);
    run->can = true;
  }

  void tickAt(double dest_kib, std::chrono::milliseconds after = 100ms) {
    sizes["/dest"] = static_cast<uint64_t>(dest_kib);
    now += after;
    progress.displayIndividualProgress();
  }

  Progress progress;
  Progress::Clock::time_point now = Progress::Clock::time_point(1000s);
  std::map<std::string, uint64_t> sizes;
  std::shared_ptr<FakeRun> run = std::make_shared<FakeRun>();
  std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
};

TEST_F(ProgressFixture, NothingHappensWhileNoItemIsBeingInstalled) {
  startItem(100, 100);
  run->can = false;
  tickAt(50);
  EXPECT_EQ(display->ticks, 0);
  EXPECT_TRUE(display->times.empty());
}

TEST_F(ProgressFixture, ItemWithoutSizeIsFullAtOnceAndCountsOneKiB) {
  startItem(50, 200);
  tickAt(50);
  startItem(0, 200, false);
  tickAt(80);  // whatever it copies is not measured
  EXPECT_EQ(display->item, 100);
  EXPECT_EQ(display->item_text, "100");
  // The first item's 50 of 200 KiB; the growth from 50 to 80 adds nothing.
  EXPECT_EQ(display->run, 25);
  // Finished: the next item starts with that 1 KiB done besides the first item's 50.
  startItem(50, 200, false);
  EXPECT_EQ(progress.snapshot().alreadyInstalledItemSumSize, 51);
}

TEST_F(ProgressFixture, GrowthPastTheSizeShowsFullFromNinetyEightOn) {
  sizes["/dest"] = 1000;  // what was there before the item began
  startItem(100, 1000);
  const struct {
    double dest;
    double shown;
    const char* text;
  } rows[] = {{1050, 50, "50"},   {1097.0, 97, "97"}, {1098, 98, "98"},
              {1099, 100, "100"}, {1180, 100, "100"}, {1250, 100, "100"}};
  // The baseline is 1000, so 1098 is 98 of 100 KiB and shown as such, while 1099 already jumps
  // from 99 to 100.
  for (const auto& row : rows) {
    tickAt(row.dest);
    EXPECT_EQ(display->item, row.shown) << row.dest;
    EXPECT_EQ(display->item_text, row.text) << row.dest;
  }
}

TEST_F(ProgressFixture, RunBarNeverGoesBackNorPastFull) {
  startItem(60, 100);
  tickAt(30);
  EXPECT_EQ(display->run, 30);
  tickAt(5);  // the old copy was removed first
  EXPECT_EQ(display->run, 30);
  EXPECT_EQ(display->item, 50);
  tickAt(60);
  EXPECT_EQ(display->run, 60);
  // The next item begins where this one ended; its folder shrinks and grows far beyond.
  startItem(40, 100, false);
  tickAt(20);
  EXPECT_EQ(display->run, 60);
  EXPECT_EQ(display->item, 0);
  tickAt(200);
  EXPECT_EQ(display->run, 100);
  EXPECT_EQ(display->run_text, "100");
  tickAt(500);
  EXPECT_EQ(display->run, 100);
}

TEST_F(ProgressFixture, AnItemCopiedBetweenTwoTicksStillCountsForTheRun) {
  startItem(60, 100);
  // No tick has seen this growth, so closing the item has to measure the folder itself. The next
  // item then starts at baseline 60, and 70 gives 60 + 10 of 100.
  sizes["/dest"] = 60;  // done before the first tick
  startItem(40, 100, false);
  EXPECT_EQ(progress.snapshot().alreadyInstalledItemSumSize, 60);
  tickAt(70);
  EXPECT_EQ(display->run, 70);
}

TEST_F(ProgressFixture, BelowThreePercentTheTimeIsUnknown) {
  startItem(1000, 1000);
  tickAt(29, 10s);
  EXPECT_EQ(progress.snapshot().minutesLeft, -1);
  ASSERT_EQ(display->times, std::vector<std::string>{"str111"});
  // 30 of 1000 KiB is exactly 3 percent, reached after 20 s: 20 * 970 / 30 is about 647 s, or 10.8
  // minutes.
  tickAt(30, 10s);
  EXPECT_EQ(progress.snapshot().timeKind, Progress::kMinutes);
  EXPECT_EQ(display->times.back(), "about 10.8 minutes");
}

TEST_F(ProgressFixture, ATenMinutePauseIsNotAddedToTheEstimate) {
  startItem(100, 100);
  now += 30s;
  progress.stopTimeValue();
  now += 10min;
  progress.resumeTimeValue();
  // 30 s before the pause and 30 s after it make 60 s for half of the run, so one minute is left.
  tickAt(50, 30s);
  EXPECT_DOUBLE_EQ(progress.snapshot().interval, 60);
  EXPECT_DOUBLE_EQ(progress.snapshot().minutesLeft, 1);
  // The same pause is taken into account once only.
  tickAt(50, 60s);
  EXPECT_DOUBLE_EQ(progress.snapshot().interval, 120);
}

TEST_F(ProgressFixture, HalfAMinuteIsTheBorderOfTheMinutesText) {
  const struct {
    std::chrono::milliseconds elapsed;
    const char* text;
    int kind;
  } rows[] = {{24s, "str112", Progress::kUnderHalfMinute}, {30s, "about 0.5 minutes", Progress::kMinutes}};
  for (const auto& row : rows) {
    // Half of the run done: the time left equals the time spent.
    startItem(100, 100);
    tickAt(50, row.elapsed);
    EXPECT_EQ(progress.snapshot().timeKind, row.kind);
    EXPECT_EQ(display->times.back(), row.text);
    // Without this the second row would take 50 as its baseline and its tick would show no growth.
    sizes.clear();
    now += 1h;
  }
}

TEST_F(ProgressFixture, TheTimeTextIsWrittenOnlyWhenItsKindChanges) {
  startItem(100, 100);
  tickAt(50, 60s);
  // The estimate moves to 120 * 40 / 60 = 80 s, about 1.3 minutes, but the kind is still minutes,
  // so the first text stays.
  tickAt(60, 60s);
  tickAt(70, 60s);
  EXPECT_EQ(display->times, std::vector<std::string>{"about 1.0 minutes"});
}

TEST_F(ProgressFixture, ARunOfUnknownSizeShowsNothingDoneAndNoEstimate) {
  startItem(100, 0);
  tickAt(50, 60s);
  EXPECT_EQ(display->run, 0);
  EXPECT_EQ(display->run_text, "0");
  EXPECT_EQ(display->item_text, "50");
  EXPECT_EQ(display->times, std::vector<std::string>{"str111"});
}

TEST(ProgressText, PercentagesAreRoundedWithoutDecimals) {
  EXPECT_EQ(Progress::percentText(0), "0");
  EXPECT_EQ(Progress::percentText(49.6), "50");
  EXPECT_EQ(Progress::percentText(100), "100");
}

}  // namespace
}  // namespace ostrand
