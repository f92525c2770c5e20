// One picture decoded before its display turn: a reordered stream makes the
// decoder produce frames that are shown later, and they wait here, keyed by
// their display time, until the delivery reaches them.
#pragma once

#include <cstdint>
#include <vector>

class DecodedFrame {
 public:
  DecodedFrame(std::vector<uint8_t> decodedData, int64_t decOrder, int64_t dispOrder, int64_t sampleDuration)
      : _decodedData(std::move(decodedData)),
        _decOrder(decOrder),
        _dispOrder(dispOrder),
        _sampleDuration(sampleDuration) {}

  const std::vector<uint8_t>& decodedData() const { return _decodedData; }
  int64_t decOrder() const { return _decOrder; }
  int64_t dispOrder() const { return _dispOrder; }
  int64_t sampleDuration() const { return _sampleDuration; }

 private:
  std::vector<uint8_t> _decodedData;
  int64_t _decOrder;
  int64_t _dispOrder;
  int64_t _sampleDuration;
};
