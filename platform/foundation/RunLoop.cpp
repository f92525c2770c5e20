#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

using Lock = std::unique_lock<std::mutex>;

unsigned modeBit(RunLoop::Mode mode) { return 1u << static_cast<unsigned>(mode); }

struct Waiter {
  bool done = false;
};

struct Perform {
  std::function<void()> fn;
  std::shared_ptr<Waiter> waiter;  // null when nobody waits for it
};

struct Timer {
  std::chrono::milliseconds interval;
  // Shared so that a callback that invalidates its own timer keeps running on
  // a live function object.
  std::shared_ptr<std::function<void()>> fn;
  unsigned modes = 0;
  RunLoop::Clock::time_point deadline;
  bool firing = false;
};

struct ModalRun {
  bool stopped = false;
  int code = 0;
};

}  // namespace

struct RunLoop::Impl {
  const std::thread::id mainThread = std::this_thread::get_id();

  // Guards everything up to the main-thread-only part below. Callbacks, work
  // and the destructors of their captures always run with it released, so any
  // of them may call back into the loop.
  mutable std::mutex mutex;
  std::condition_variable wakeCv;  // the main thread waits here for work, wakes, termination
  std::condition_variable doneCv;  // workers wait here for their work to have run
  std::deque<Perform> queue;
  std::map<TimerId, Timer> timers;
  TimerId nextTimerId = 1;
  bool terminated = false;
  bool wakeRequested = false;
  std::shared_ptr<std::function<void()>> wakeHandler;

  // Main thread only.
  std::vector<Mode> modes;
  std::vector<ModalRun*> modals;

  Mode currentMode() const { return modes.empty() ? Mode::Default : modes.back(); }

  // Records the wake, releases lock and tells the waiting loop and the outside
  // event loop.
  void wakeUp(Lock& lock) {
    wakeRequested = true;
    auto handler = wakeHandler;
    lock.unlock();
    wakeCv.notify_all();
    if (handler) (*handler)();
  }

  // Runs at most the work queued when called, one item at a time from the
  // shared queue, so that a nested loop started by one item keeps the order.
  void runQueued() {
    size_t budget;
    {
      Lock lock(mutex);
      budget = queue.size();
    }
    for (; budget > 0; --budget) {
      Perform item;
      {
        Lock lock(mutex);
        if (queue.empty()) return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      item.fn();
      item.fn = nullptr;
      if (item.waiter) {
        Lock lock(mutex);
        item.waiter->done = true;
        lock.unlock();
        doneCv.notify_all();
      }
    }
  }

  // Fires each timer of mode that is due at now, earliest first, each once.
  void fireDueTimers(Mode mode, Clock::time_point now) {
    const unsigned bit = modeBit(mode);
    for (;;) {
      Lock lock(mutex);
      auto due = timers.end();
      for (auto it = timers.begin(); it != timers.end(); ++it) {
        const Timer& t = it->second;
        if (t.firing || !(t.modes & bit) || t.deadline > now) continue;
        if (due == timers.end() || t.deadline < due->second.deadline) due = it;
      }
      if (due == timers.end()) return;
      const TimerId id = due->first;
      Timer& t = due->second;
      // One firing however far behind; then the rhythm restarts from now.
      t.deadline += t.interval;
      if (t.deadline <= now) t.deadline = now + t.interval;
      t.firing = true;
      auto fn = t.fn;
      lock.unlock();
      (*fn)();
      lock.lock();
      auto again = timers.find(id);
      if (again != timers.end()) again->second.firing = false;
    }
  }

  std::optional<Clock::time_point> nextDeadline(Mode mode) const {
    const unsigned bit = modeBit(mode);
    Lock lock(mutex);
    if (!queue.empty()) return Clock::now();
    std::optional<Clock::time_point> next;
    for (const auto& [id, t] : timers) {
      // A timer whose callback is on the stack cannot fire until it returns.
      if (t.firing || !(t.modes & bit)) continue;
      if (!next || t.deadline < *next) next = t.deadline;
    }
    return next;
  }

  std::optional<Clock::time_point> pump() {
    runQueued();
    fireDueTimers(currentMode(), Clock::now());
    return nextDeadline(currentMode());
  }

  // Pumps and waits until done() holds, the loop is terminated or limit passes.
  void spin(const std::function<bool()>& done, std::optional<Clock::time_point> limit) {
    for (;;) {
      if (isTerminated() || done()) return;
      auto next = pump();
      if (isTerminated() || done()) return;
      if (limit && Clock::now() >= *limit) return;
      if (limit && (!next || *limit < *next)) next = limit;
      Lock lock(mutex);
      auto ready = [this] { return wakeRequested || terminated || !queue.empty(); };
      if (next) {
        wakeCv.wait_until(lock, *next, ready);
      } else {
        wakeCv.wait(lock, ready);
      }
      wakeRequested = false;
    }
  }

  bool isTerminated() const {
    Lock lock(mutex);
    return terminated;
  }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

bool RunLoop::isMainThread() const { return std::this_thread::get_id() == impl_->mainThread; }

void RunLoop::performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
  if (!fn) return;
  if (waitUntilDone && isMainThread()) {
    fn();
    return;
  }
  Lock lock(impl_->mutex);
  std::shared_ptr<Waiter> waiter;
  if (waitUntilDone) {
    if (impl_->terminated) {
      lock.unlock();
      logText(LogLevel::Warning, "main run loop has ended; work a thread waited for was not run");
      return;
    }
    waiter = std::make_shared<Waiter>();
  }
  impl_->queue.push_back(Perform{std::move(fn), waiter});
  impl_->wakeUp(lock);
  if (!waiter) return;
  lock.lock();
  impl_->doneCv.wait(lock, [&] { return waiter->done; });
}

RunLoop::TimerId RunLoop::addTimer(std::chrono::milliseconds interval, std::function<void()> fn,
                                   std::initializer_list<Mode> modes) {
  if (!fn) return 0;
  Timer t;
  // A zero interval would keep the loop from ever waiting.
  t.interval = std::max(interval, std::chrono::milliseconds(1));
  t.fn = std::make_shared<std::function<void()>>(std::move(fn));
  for (Mode m : modes) t.modes |= modeBit(m);
  if (t.modes == 0) t.modes = modeBit(Mode::Default);
  t.deadline = Clock::now() + t.interval;
  Lock lock(impl_->mutex);
  const TimerId id = impl_->nextTimerId++;
  impl_->timers.emplace(id, std::move(t));
  impl_->wakeUp(lock);
  return id;
}

void RunLoop::invalidateTimer(TimerId id) {
  Lock lock(impl_->mutex);
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  // Destroyed after the lock is released: its captures may call back in.
  Timer gone = std::move(it->second);
  impl_->timers.erase(it);
  impl_->wakeUp(lock);
}

void RunLoop::run() {
  impl_->spin([] { return false; }, std::nullopt);
  // Every worker that waits queued its work before terminate(); run it so that
  // none of them is left blocked.
  impl_->runQueued();
}

int RunLoop::runModal() {
  ModalRun modal;
  impl_->modals.push_back(&modal);
  {
    ModeScope scope(*this, Mode::Modal);
    impl_->spin([&] { return modal.stopped; }, std::nullopt);
  }
  impl_->modals.pop_back();
  return modal.stopped ? modal.code : kModalAborted;
}

void RunLoop::stopModal(int code) {
  if (impl_->modals.empty()) return;
  ModalRun* modal = impl_->modals.back();
  if (modal->stopped) return;
  modal->stopped = true;
  modal->code = code;
  wake();
}

void RunLoop::terminate() {
  Lock lock(impl_->mutex);
  impl_->terminated = true;
  impl_->wakeUp(lock);
}

bool RunLoop::isTerminated() const { return impl_->isTerminated(); }

void RunLoop::wake() {
  Lock lock(impl_->mutex);
  impl_->wakeUp(lock);
}

RunLoop::Mode RunLoop::currentMode() const { return impl_->currentMode(); }

RunLoop::ModeScope::ModeScope(RunLoop& loop, Mode mode) : loop_(loop) { loop_.impl_->modes.push_back(mode); }

RunLoop::ModeScope::~ModeScope() {
  loop_.impl_->modes.pop_back();
  // Timers of the mode the loop returns to may be due.
  loop_.wake();
}

std::optional<RunLoop::Clock::time_point> RunLoop::pump() { return impl_->pump(); }

void RunLoop::setWakeHandler(std::function<void()> handler) {
  auto shared = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
  Lock lock(impl_->mutex);
  std::swap(impl_->wakeHandler, shared);
  lock.unlock();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  impl_->spin(predicate, Clock::now() + timeout);
  return predicate();
}

}  // namespace platform
