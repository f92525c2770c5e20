/*
 * Cuts a picture into bands of rows, offers all but the last to the shared workers and converts
 * the last on the calling thread. The bands point at a counter on the caller's stack, so
 * convertPictureInParallel waits for the full count before it gives the workers back with release.
 */
#include "platform/decode/ParallelConversion.h"

#include <thread>

#include "platform/decode/ColorConversion.h"
#include "platform/decode/ConversionWorkers.h"

namespace platform::decode {

// 1080 rows on 7 processors give r = 154: six bands starting at rows 0 to 770, and a last one at
// row 924 with 156 rows. With fewer rows than processors r is 0, and the last band holds the whole
// picture.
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
  // Has to be the last step: at the full count the caller may return, and the counter goes with
  // its stack frame.
  arguments.atomicValuePtr->fetch_add(1, std::memory_order_release);
}

void convertPictureInParallel(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                              uint32_t processors) {
  const std::vector<ConversionBand> bands = conversionBands(height, processors);
  std::atomic<uint32_t> counter{0};
  std::vector<ConvertColorArguments> handed;
  handed.reserve(bands.size() - 1);
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    handed.push_back({width, bands[i].rowCount, bytesPerRow,
                      buffer + static_cast<size_t>(bands[i].firstRow) * bytesPerRow, &counter});
  }
  // Without the workers (another picture has them, or no thread could be
  // started) this thread converts every band: the same picture, later.
  const bool parallel = !handed.empty() && ConversionWorkers::shared().dispatch(handed);
  if (!parallel) {
    for (const ConvertColorArguments& band : handed) {
      convertYCbCr422CorloSpace(band.pYCbCrBuffer, width, band.height, bytesPerRow);
    }
  }
  const ConversionBand& own = bands.back();
  convertYCbCr422CorloSpace(buffer + static_cast<size_t>(own.firstRow) * bytesPerRow, width, own.rowCount,
                            bytesPerRow);
  if (!parallel) return;
  ConversionWorkers::shared().helpOut();
  // Swapping the full count back to 0 leaves the counter as it started.
  const uint32_t workers = static_cast<uint32_t>(handed.size());
  uint32_t expected = workers;
  while (!counter.compare_exchange_weak(expected, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
    // A failed exchange overwrites expected with the value it saw, so it is set again before the
    // next try.
    expected = workers;
    std::this_thread::yield();
  }
  ConversionWorkers::shared().release();
}

}  // namespace platform::decode
