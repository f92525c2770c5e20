// The main run loop: work performed on the main thread, repeating timers and
// modes, as the original platform's run loop has them.
//
// Timers belong to modes. A modal run (a dialog the user must answer) runs the
// loop in Mode::Modal, where timers of the default and event-tracking modes do
// not fire; without that the installer's state watch would re-enter itself
// while its own dialog is open. Work performed on the main thread runs in every
// mode, like the original's common modes.
//
// Threads: the loop belongs to the main thread, the thread that first asks for
// RunLoop::main() (normally from main()). performOnMainThread, terminate and
// wake may be called from any thread; everything else only on the main thread.
//
// A UI toolkit with its own event loop drives this one through pump() and
// setWakeHandler(); without one, run() waits on a condition variable.
//
// Termination: terminate() ends run(), runModal() and runUntil(). Work queued
// before it still runs: run() runs it on its way out (a toolkit that drives the
// loop through pump() must pump once more after its own loop has ended). A
// worker that asks for work with waitUntilDone after terminate() returns at
// once and its work is dropped unrun (and logged), since nothing would ever run
// it and the worker would otherwise block the program's exit. Work queued
// without waiting after terminate() stays queued for a later pump().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace platform {

class RunLoop {
 public:
  enum class Mode { Default, EventTracking, Modal };
  using Clock = std::chrono::steady_clock;
  using TimerId = uint64_t;

  static RunLoop& main();
  bool isMainThread() const;

  // Queues fn for the main thread. With waitUntilDone the caller blocks until
  // fn has run; on the main thread itself fn then runs at once.
  void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

  // A repeating timer, first firing one interval from now, in the given modes
  // (an empty list means Mode::Default). A timer that falls behind fires once
  // and then keeps its rhythm from now on; it never re-enters its own callback.
  TimerId addTimer(std::chrono::milliseconds interval, std::function<void()> fn,
                   std::initializer_list<Mode> modes = {Mode::Default});
  void invalidateTimer(TimerId id);

  // Runs until terminate(); returns at once if already terminated.
  void run();
  // Runs in Mode::Modal until stopModal(); returns the code given to it, or
  // kModalAborted when the loop was terminated first. Modal runs nest; stopModal
  // ends the innermost one and is ignored when none runs.
  static constexpr int kModalAborted = -1001;
  int runModal();
  void stopModal(int code);
  void terminate();
  bool isTerminated() const;
  // Makes a waiting run() or runModal() look at its work again and calls the
  // wake handler.
  void wake();

  // The mode the loop runs in now (the innermost modal run, or Default).
  Mode currentMode() const;
  // RAII: the loop runs in mode while the scope lives (used by a toolkit's
  // own nested loops, such as the tracking of a mouse drag or a modal dialog).
  class ModeScope {
   public:
    ModeScope(RunLoop& loop, Mode mode);
    ~ModeScope();
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;

   private:
    RunLoop& loop_;
  };

  // Runs the queued work and the timers due in the current mode; returns the
  // next timer deadline of that mode, if any (now, when work is still queued).
  std::optional<Clock::time_point> pump();
  // Called (from any thread) whenever work is queued or a timer changes, so an
  // outside event loop knows to call pump() again. A handler being replaced
  // may still be running on another thread when this returns.
  void setWakeHandler(std::function<void()> handler);

  // Runs the loop until predicate() holds or timeout passes; for tests and for
  // programs that wait for one event. Answers whether predicate held. Returns
  // early when the loop is terminated.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

  ~RunLoop();

 private:
  RunLoop();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
