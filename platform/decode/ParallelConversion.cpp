#include "platform/decode/ParallelConversion.h"

#include <pthread.h>

#include <memory>
#include <thread>

#include "platform/decode/ColorConversion.h"

namespace platform::decode {

std::vector<ConversionBand> conversionBands(uint32_t height, uint32_t processors) {
  const uint32_t n = processors == 0 ? 1 : processors;
  const uint32_t r = height / n;
  std::vector<ConversionBand> bands;
  bands.reserve(n);
  for (uint32_t i = 0; i + 1 < n; ++i) bands.push_back({i * r, r});
  bands.push_back({(n - 1) * r, height - (n - 1) * r});
  return bands;
}

void convertColor(const ConvertColorArguments& arguments) {
  convertYCbCr422CorloSpace(arguments.pYCbCrBuffer, arguments.width, arguments.height,
                            arguments.nYCbCrBufferBytesPerRow);
  arguments.atomicValuePtr->fetch_add(1, std::memory_order_release);
}

namespace {

void* workerEntry(void* raw) {
  const std::unique_ptr<ConvertColorArguments> arguments(static_cast<ConvertColorArguments*>(raw));
  convertColor(*arguments);
  return nullptr;
}

// Starts a detached worker that owns its arguments; false when the system
// refuses another thread.
bool startWorker(const ConvertColorArguments& arguments) {
  auto owned = std::make_unique<ConvertColorArguments>(arguments);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, workerEntry, owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) (void)owned.release();  // the worker frees it
  return started;
}

}  // namespace

void convertPictureInParallel(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                              uint32_t processors) {
  const std::vector<ConversionBand> bands = conversionBands(height, processors);
  const uint32_t workers = static_cast<uint32_t>(bands.size() - 1);
  std::atomic<uint32_t> counter{0};
  uint32_t started = 0;
  for (uint32_t i = 0; i < workers; ++i) {
    ConvertColorArguments arguments{width, bands[i].rowCount, bytesPerRow,
                                    buffer + static_cast<size_t>(bands[i].firstRow) * bytesPerRow, &counter};
    // A band whose thread cannot be started is converted by the caller: the
    // picture comes out the same, only more slowly.
    if (startWorker(arguments)) {
      ++started;
    } else {
      convertYCbCr422CorloSpace(arguments.pYCbCrBuffer, width, arguments.height, bytesPerRow);
    }
  }
  const ConversionBand& own = bands.back();
  convertYCbCr422CorloSpace(buffer + static_cast<size_t>(own.firstRow) * bytesPerRow, width, own.rowCount,
                            bytesPerRow);
  // Swapping the full count back to 0 leaves the counter as it started.
  uint32_t expected = started;
  while (!counter.compare_exchange_weak(expected, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = started;
    std::this_thread::yield();
  }
}

}  // namespace platform::decode
