#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Mode = RunLoop::Mode;

// All tests of this executable share one process, and the loop belongs to the
// thread that asks first: make that the thread that runs the tests.
[[maybe_unused]] const bool kLoopOwnedByTestThread = (RunLoop::main(), true);

constexpr auto kPatience = 10s;  // long enough never to be what ends a passing test

class RunLoopTest : public ::testing::Test {
 protected:
  RunLoop& loop = RunLoop::main();

  RunLoop::TimerId addTimer(std::chrono::milliseconds interval, std::function<void()> fn,
                            std::initializer_list<Mode> modes = {Mode::Default}) {
    auto id = loop.addTimer(interval, std::move(fn), modes);
    timers_.push_back(id);
    return id;
  }

  void TearDown() override {
    for (auto id : timers_) loop.invalidateTimer(id);
    loop.setWakeHandler(nullptr);
    loop.pump();
    EXPECT_EQ(loop.currentMode(), Mode::Default);
  }

 private:
  std::vector<RunLoop::TimerId> timers_;
};

TEST_F(RunLoopTest, ManyWorkersPerformInOrderOnTheMainThread) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100;
  std::map<int, std::vector<int>> seen;  // main thread only
  int offMain = 0;
  std::atomic<int> waitedAndDone{0};
  std::atomic<int> waitedTooEarly{0};

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const bool wait = i % 3 == 0;
        bool ran = false;
        bool* ranFlag = wait ? &ran : nullptr;  // only a waiting caller's frame outlives the work
        loop.performOnMainThread(
            [&, t, i, ranFlag] {
              if (!loop.isMainThread()) ++offMain;
              seen[t].push_back(i);
              if (ranFlag) *ranFlag = true;
            },
            wait);
        if (wait) (ran ? waitedAndDone : waitedTooEarly)++;
      }
    });
  }
  auto total = [&] {
    size_t n = 0;
    for (auto& [t, v] : seen) n += v.size();
    return n;
  };
  EXPECT_TRUE(loop.runUntil([&] { return total() == size_t{kThreads * kPerThread}; }, kPatience));
  for (auto& w : workers) w.join();

  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(waitedTooEarly, 0);
  EXPECT_EQ(waitedAndDone, kThreads * ((kPerThread + 2) / 3));
  for (auto& [t, order] : seen) {
    ASSERT_EQ(order.size(), size_t{kPerThread}) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(order[i], i) << "thread " << t;
  }
}

TEST_F(RunLoopTest, WaitingPerformOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  loop.performOnMainThread([&] { ran = true; }, true);
  EXPECT_TRUE(ran);

  bool queued = false;
  loop.performOnMainThread([&] { queued = true; }, false);
  EXPECT_FALSE(queued);
  loop.pump();
  EXPECT_TRUE(queued);
}

// Which timers fire depends on the mode the loop runs in.
TEST_F(RunLoopTest, TimersFireOnlyInTheirModes) {
  struct Case {
    std::initializer_list<Mode> timerModes;
    Mode runMode;
    bool fires;
  };
  const Case cases[] = {
      {{Mode::Default}, Mode::Default, true},
      {{Mode::Default, Mode::EventTracking}, Mode::EventTracking, true},
      {{Mode::EventTracking}, Mode::EventTracking, true},
      {{Mode::Default}, Mode::EventTracking, false},
      {{Mode::Default, Mode::EventTracking}, Mode::Modal, false},
      {{Mode::Modal}, Mode::Modal, true},
      {{Mode::Modal}, Mode::Default, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    int fired = 0;
    auto id = addTimer(
        1ms, [&] { ++fired; }, c.timerModes);
    {
      RunLoop::ModeScope scope(loop, c.runMode);
      EXPECT_EQ(loop.currentMode(), c.runMode);
      // Positive rows stop at the first firing; negative rows give the 1 ms
      // timer many chances to fire wrongly.
      loop.runUntil([&] { return fired > 0; }, c.fires ? kPatience : 30ms);
    }
    EXPECT_EQ(fired > 0, c.fires) << "row " << row;
    loop.invalidateTimer(id);
    ++row;
  }
}

TEST_F(RunLoopTest, ModalRunHoldsBackOtherTimersAndReturnsTheStopCode) {
  int defaultFired = 0;
  int trackingFired = 0;
  int modalFired = 0;
  addTimer(1ms, [&] { ++defaultFired; }, {Mode::Default});
  addTimer(1ms, [&] { ++trackingFired; }, {Mode::EventTracking});
  addTimer(5ms,
           [&] {
             if (++modalFired == 3) loop.stopModal(42);
           },
           {Mode::Modal});

  const int code = loop.runModal();
  EXPECT_EQ(code, 42);
  EXPECT_EQ(modalFired, 3);
  EXPECT_EQ(defaultFired, 0);
  EXPECT_EQ(trackingFired, 0);
  EXPECT_EQ(loop.currentMode(), Mode::Default);

  // The default timer fell far behind during the modal run: it catches up with
  // one firing, not a burst.
  std::this_thread::sleep_for(20ms);
  loop.pump();
  EXPECT_EQ(defaultFired, 1);
}

TEST_F(RunLoopTest, PerformsRunInsideAModalRun) {
  std::atomic<bool> worked{false};
  std::thread worker([&] {
    loop.performOnMainThread(
        [&] {
          EXPECT_EQ(loop.currentMode(), Mode::Modal);
          loop.stopModal(7);
        },
        true);
    worked = true;
  });
  EXPECT_EQ(loop.runModal(), 7);
  worker.join();
  EXPECT_TRUE(worked);
}

TEST_F(RunLoopTest, NestedModalRunsStopInnermostFirst) {
  std::vector<int> codes;
  int innerTicks = 0;
  addTimer(2ms,
           [&] {
             if (++innerTicks == 2) loop.stopModal(2);
           },
           {Mode::Modal});
  loop.performOnMainThread(
      [&] {
        codes.push_back(loop.runModal());
        loop.stopModal(1);
      },
      false);
  codes.push_back(loop.runModal());
  EXPECT_EQ(codes, (std::vector<int>{2, 1}));
  EXPECT_EQ(loop.currentMode(), Mode::Default);

  loop.stopModal(9);  // no modal run: ignored
  EXPECT_EQ(loop.currentMode(), Mode::Default);
}

TEST_F(RunLoopTest, TimerCallbacksMayChangeTimersAndReenterTheLoop) {
  int selfFired = 0;
  RunLoop::TimerId self = 0;
  self = addTimer(1ms, [&] {
    ++selfFired;
    loop.invalidateTimer(self);
  });

  int victimFired = 0;
  auto victim = addTimer(1h, [&] { ++victimFired; });
  int childFired = 0;
  int modalCode = 0;
  bool inlinePerform = false;
  int parentFired = 0;
  addTimer(1ms, [&] {
    if (++parentFired > 1) return;
    loop.invalidateTimer(victim);
    addTimer(1ms, [&] { ++childFired; }, {Mode::Default, Mode::Modal});
    loop.performOnMainThread([&] { inlinePerform = true; }, true);
    EXPECT_TRUE(inlinePerform);
    addTimer(1ms, [&] { loop.stopModal(5); }, {Mode::Modal});
    modalCode = loop.runModal();
  });

  EXPECT_TRUE(loop.runUntil([&] { return parentFired > 1 && childFired > 1 && selfFired > 0; }, kPatience));
  EXPECT_EQ(modalCode, 5);
  EXPECT_EQ(victimFired, 0);

  // Give the self-invalidated timer plenty of chances to fire again.
  loop.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(selfFired, 1);
}

// A timer in several modes that opens a modal run from its callback must not
// be fired again inside it, nor make the modal run wake for it over and over.
TEST_F(RunLoopTest, TimerNeverReentersItsOwnCallback) {
  int depth = 0;
  int maxDepth = 0;
  int fired = 0;
  std::optional<RunLoop::Clock::time_point> nextInside;
  addTimer(1ms,
           [&] {
             ++fired;
             maxDepth = std::max(maxDepth, ++depth);
             if (fired == 1) {
               std::this_thread::sleep_for(5ms);  // the timer is due again now
               RunLoop::ModeScope scope(loop, Mode::Modal);
               nextInside = loop.pump();
             }
             --depth;
           },
           {Mode::Default, Mode::Modal});

  EXPECT_TRUE(loop.runUntil([&] { return fired >= 2; }, kPatience));
  EXPECT_EQ(maxDepth, 1);
  EXPECT_FALSE(nextInside.has_value());
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterTheTimeout) {
  const auto start = RunLoop::Clock::now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 30ms));
  EXPECT_GE(RunLoop::Clock::now() - start, 30ms);

  EXPECT_TRUE(loop.runUntil([] { return true; }, 0ms));
}

TEST_F(RunLoopTest, WakeHandlerHearsOfWorkAndTimersAndPumpReportsTheDeadline) {
  std::atomic<int> wakes{0};
  loop.setWakeHandler([&] { ++wakes; });

  bool ran = false;
  std::thread worker([&] { loop.performOnMainThread([&] { ran = true; }, false); });
  worker.join();
  EXPECT_GE(wakes, 1);
  loop.pump();
  EXPECT_TRUE(ran);

  const int before = wakes;
  const auto added = RunLoop::Clock::now();
  addTimer(1h, [] {});
  EXPECT_GT(wakes, before);

  auto next = loop.pump();
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next, added + 1h);
  {
    RunLoop::ModeScope scope(loop, Mode::Modal);
    EXPECT_FALSE(loop.pump().has_value());
  }
}

// Termination is for good, so these run in a child process of their own.
class RunLoopTerminationTest : public RunLoopTest {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunLoopTerminationTest, TerminateFromAWorkerEndsRunAndRunsQueuedWork) {
  EXPECT_EXIT(
      {
        std::atomic<int> wakes{0};
        loop.setWakeHandler([&] { ++wakes; });
        std::promise<void> busy;
        std::promise<void> release;
        bool queuedBefore = false;
        bool waitedBefore = false;
        std::atomic<bool> droppedRan{false};
        std::thread waiter;
        std::thread worker([&] {
          // Keeps the main thread inside one piece of work, so that what is
          // queued next is still queued when terminate() comes.
          loop.performOnMainThread(
              [&] {
                busy.set_value();
                release.get_future().wait();
              },
              false);
          busy.get_future().wait();
          const int before = wakes;
          waiter = std::thread([&] { loop.performOnMainThread([&] { waitedBefore = true; }, true); });
          while (wakes == before) std::this_thread::sleep_for(1ms);  // the waiter's work is queued
          loop.performOnMainThread([&] { queuedBefore = true; }, false);
          loop.terminate();
          release.set_value();
          // Nobody will run this any more: it must not block.
          loop.performOnMainThread([&] { droppedRan = true; }, true);
        });
        loop.run();
        worker.join();
        waiter.join();
        const bool ok = loop.isTerminated() && queuedBefore && waitedBefore && !droppedRan;
        loop.run();  // returns at once
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RunLoopTerminationTest, TerminateAbortsAModalRun) {
  EXPECT_EXIT(
      {
        std::thread worker([&] {
          loop.performOnMainThread([] {}, true);
          loop.terminate();
        });
        const int code = loop.runModal();
        worker.join();
        const auto start = RunLoop::Clock::now();
        const bool held = loop.runUntil([] { return false; }, 60s);
        const bool returnedEarly = !held && RunLoop::Clock::now() - start < 30s;
        std::exit(code == RunLoop::kModalAborted && returnedEarly ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
