/*
 * Runs colour conversion of a picture's bands on long-lived threads, one band per slot.
 * Dispatching fills the slots and then raises a shared generation number that wakes the threads,
 * while helping out lets the calling thread convert bands not yet started; a per-slot claim
 * decides who converts each band.
 */
#include "platform/decode/ConversionWorkers.h"

#include <limits>

namespace platform::decode {

namespace {
constexpr uint64_t kStop = std::numeric_limits<uint64_t>::max();
}

ConversionWorkers& ConversionWorkers::shared() {
  static ConversionWorkers workers;
  return workers;
}

ConversionWorkers::~ConversionWorkers() {
  generation_.store(kStop, std::memory_order_release);
  generation_.notify_all();
  for (auto& slot : slots_) pthread_join(slot->thread, nullptr);
}

void* ConversionWorkers::run(void* raw) {
  Slot& slot = *static_cast<Slot*>(raw);
  std::atomic<uint64_t>& generation = slot.owner->generation_;
  uint64_t seen = 0;
  for (;;) {
    generation.wait(seen, std::memory_order_acquire);
    seen = generation.load(std::memory_order_acquire);
    if (seen == kStop) return nullptr;
    // A slot left out of this picture keeps an older generation. One that was
    // already filled for a later picture is picked up on the next round.
    if (slot.ticket.load(std::memory_order_acquire) == seen && claim(slot, seen)) convertColor(slot.band);
  }
}

// Moves claimed up to generation by compare-and-swap, so one caller wins each band: with claimed
// at 4 and generation 5, the first gets true and a later one finds 5 and gets false.
bool ConversionWorkers::claim(Slot& slot, uint64_t generation) {
  uint64_t previous = slot.claimed.load(std::memory_order_relaxed);
  while (previous < generation) {
    if (slot.claimed.compare_exchange_weak(previous, generation, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void ConversionWorkers::helpOut() {
  const uint64_t current = generation_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < handedOut_; ++i) {
    if (claim(*slots_[i], current)) convertColor(slots_[i]->band);
  }
}

bool ConversionWorkers::ensureWorkers(size_t count) {
  while (slots_.size() < count) {
    // The thread keeps this raw pointer, so the slot lives on the heap and stays put when slots_
    // grows.
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    // pthread_create reports a refused thread in its result (std::thread
    // would throw).
    if (pthread_create(&slot->thread, nullptr, run, slot.get()) != 0) return false;
    slots_.push_back(std::move(slot));
  }
  return true;
}

bool ConversionWorkers::dispatch(const std::vector<ConvertColorArguments>& bands) {
  // On success busy_ stays locked after returning; both failure paths leave it free.
  if (!busy_.try_lock()) return false;
  if (!ensureWorkers(bands.size())) {
    busy_.unlock();
    return false;
  }
  const uint64_t next = generation_.load(std::memory_order_relaxed) + 1;
  for (size_t i = 0; i < bands.size(); ++i) {
    slots_[i]->band = bands[i];
    slots_[i]->ticket.store(next, std::memory_order_release);
  }
  handedOut_ = bands.size();
  // Published last, so a thread that sees the new generation also sees its band and ticket.
  generation_.store(next, std::memory_order_release);
  generation_.notify_all();
  return true;
}

}  // namespace platform::decode
