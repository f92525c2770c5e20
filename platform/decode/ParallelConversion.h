// Colour correction of one picture spread over the processors: the picture is
// cut into bands of rows, (processors - 1) worker threads convert one band
// each and the calling thread converts the last, larger band; one atomic
// counter tells the caller that every worker has finished. The caller does not
// return before that, so the picture is complete when the call returns. The
// workers are started once and kept (ConversionWorkers.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform::decode {

struct ConversionBand {
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
  bool operator==(const ConversionBand&) const = default;
};

// r = height / processors rows for each of the first processors - 1 bands
// (the workers'), the remaining height - (processors - 1) * r rows for the
// last (the caller's). Zero processors count as one.
std::vector<ConversionBand> conversionBands(uint32_t height, uint32_t processors);

// What one worker is handed: its band and the counter it reports to.
struct ConvertColorArguments {
  uint32_t width = 0;
  uint32_t height = 0;  // rows of this band
  uint32_t nYCbCrBufferBytesPerRow = 0;
  uint8_t* pYCbCrBuffer = nullptr;  // first row of the band
  std::atomic<uint32_t>* atomicValuePtr = nullptr;
};

// Worker entry: converts its band and counts itself in (release order, so
// that the caller sees the converted rows once it sees the count).
void convertColor(const ConvertColorArguments& arguments);

// Converts height rows of the '2vuy' picture at buffer in place.
void convertPictureInParallel(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                              uint32_t processors);

}  // namespace platform::decode
