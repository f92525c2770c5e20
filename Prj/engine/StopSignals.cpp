#include "Prj/engine/StopSignals.h"

#include <atomic>
#include <csignal>

namespace ostrand {
namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteStopSignal(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void installStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the file operations of a run from failing half-way
  // because of the signal itself.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int stopSignal() { return gStopSignal.load(); }

int stopSignalExitStatus() {
  int signal = stopSignal();
  return signal ? 128 + signal : 0;
}

}  // namespace ostrand
