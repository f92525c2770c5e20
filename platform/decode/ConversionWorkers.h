// The worker threads of the parallel colour conversion. Starting threads for
// every picture costs more than converting it, so the workers are started
// once, on first use, and then sleep until handed a band. Each worker has its
// own slot: the delivering thread fills the slots, then wakes all workers at
// once by raising the shared generation; a worker whose slot carries that
// generation converts its band and counts itself in on the band's counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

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
  // Lets the next picture have the workers; call after every worker counted in.
  void release() { busy_.unlock(); }

 private:
  struct Slot {
    ConversionWorkers* owner = nullptr;
    std::atomic<uint64_t> ticket{0};  // the generation this band belongs to
    ConvertColorArguments band;
    pthread_t thread{};
  };
  ConversionWorkers() = default;
  bool ensureWorkers(size_t count);
  static void* run(void* slot);

  std::mutex busy_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<uint64_t> generation_{0};  // max means stop
};

}  // namespace platform::decode
