/*
 * Generates the input groups, computes the expected bytes of each in double arithmetic and counts
 * where a converter's output differs. colourMismatches() applies referenceConversion() to a copy
 * of each original group, so the inputs stay intact.
 */
#include "decode_test/ExhaustiveColor.h"

#include <cmath>

namespace decode_test {

namespace {
// Rounds by adding a half and truncating, then limits to a byte: 254.6 gives 255, 255.5 reaches
// 256 and is cut to 255, and -3 gives 0.
uint8_t referenceByte(double v) {
  const double t = std::trunc(v + 0.5);
  if (t < 0) return 0;
  if (t >= 256) return 255;
  return static_cast<uint8_t>(t);
}
}  // namespace

std::vector<uint8_t> everyColourGroup() {
  // 256 * 256 * 256 groups of 4 bytes make 2^26 bytes.
  std::vector<uint8_t> groups(size_t(1) << 26);
  size_t at = 0;
  for (int cb = 0; cb < 256; ++cb) {
    for (int cr = 0; cr < 256; ++cr) {
      for (int y = 0; y < 256; ++y) {
        groups[at++] = uint8_t(cb);
        groups[at++] = uint8_t(y);
        groups[at++] = uint8_t(cr);
        groups[at++] = uint8_t(255 - y);
      }
    }
  }
  return groups;
}

void referenceConversion(uint8_t* g) {
  // All four inputs are read first because the results overwrite the same bytes.
  const double Cb = g[0], Y0 = g[1], Cr = g[2], Y1 = g[3];
  g[0] = referenceByte(0.11416 * Cr + 1.01752 * Cb - 16.8545);
  g[1] = referenceByte(Y0 - 0.20743 * Cr - 0.11602 * Cb + 41.4015);
  g[2] = referenceByte(1.02479 * Cr + 0.07532 * Cb - 12.8139);
  g[3] = referenceByte(Y1 - 0.20743 * Cr - 0.11602 * Cb + 41.4015);
}

size_t colourMismatches(const std::vector<uint8_t>& original, const std::vector<uint8_t>& converted,
                        size_t convertedBytes, std::string& report) {
  size_t mismatches = 0;
  for (size_t i = 0; i + 4 <= original.size() && i + 4 <= converted.size(); i += 4) {
    uint8_t want[4] = {original[i], original[i + 1], original[i + 2], original[i + 3]};
    if (i < convertedBytes) referenceConversion(want);
    if (want[0] == converted[i] && want[1] == converted[i + 1] && want[2] == converted[i + 2] &&
        want[3] == converted[i + 3]) {
      continue;
    }
    // Counting goes on after the report stops at five groups.
    if (++mismatches <= 5) {
      report += "group " + std::to_string(i / 4) + " (" + std::to_string(original[i]) + "," +
                std::to_string(original[i + 1]) + "," + std::to_string(original[i + 2]) + "," +
                std::to_string(original[i + 3]) + ")\n";
    }
  }
  return mismatches;
}

}  // namespace decode_test
