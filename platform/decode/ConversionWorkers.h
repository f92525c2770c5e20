// The worker threads of the parallel colour conversion. Starting threads for
// every picture costs more than converting it, so the workers are started
// once, on first use, and then sleep until handed a band. Each worker has its
// own slot: the delivering thread fills the slots, then wakes all workers at
// once by raising the shared generation; a worker whose slot carries that
// generation converts its band and counts itself in on the band's counter.
// A band goes to whoever claims it first for its generation: the delivering
// thread, done with its own band, takes over the bands of workers that have
// not woken yet, so a slow wake-up costs at most one band's time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/decode/ParallelConversion.h"

namespace platform::decode {

class ConversionWorkers {
 public:
  // The process's workers; created the first time a picture is converted.
  static ConversionWorkers& shared();
  ~ConversionWorkers();
  ConversionWorkers(const ConversionWorkers&) = delete;
  ConversionWorkers& operator=(const ConversionWorkers&) = delete;

  // Hands bands[i] to worker i. Fails (and hands out nothing) while another
  // picture holds the workers or when the threads cannot be started; the
  // caller then converts the bands itself.
  bool dispatch(const std::vector<ConvertColorArguments>& bands);
  // After its own band: converts every band handed out by the last dispatch
  // that no worker has claimed yet, counting each in like a worker would.
  void helpOut();
  // Lets the next picture have the workers; call after every band counted in.
  void release() { busy_.unlock(); }

 private:
  struct Slot {
    ConversionWorkers* owner = nullptr;
    std::atomic<uint64_t> ticket{0};   // the generation this band belongs to
    std::atomic<uint64_t> claimed{0};  // the last generation whose band someone took
    ConvertColorArguments band;
    pthread_t thread{};
  };
  ConversionWorkers() = default;
  bool ensureWorkers(size_t count);
  static void* run(void* slot);
  // True for exactly one caller per slot and generation.
  static bool claim(Slot& slot, uint64_t generation);

  std::mutex busy_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<uint64_t> generation_{0};  // max means stop
  size_t handedOut_ = 0;
};

}  // namespace platform::decode
