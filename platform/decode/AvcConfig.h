// The H.264 decoder configuration a movie carries in its 'avcC' atom, and the
// framing of the coded samples it describes. Both come from the movie file,
// so both are checked before anything reaches the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::decode {

struct AvcConfig {
  uint8_t profile = 0;
  uint8_t profileCompatibility = 0;
  uint8_t level = 0;
  uint8_t nalLengthSize = 4;  // 1, 2 or 4 bytes before each NAL unit of a sample
  std::vector<std::vector<uint8_t>> sequenceParameterSets;
  std::vector<std::vector<uint8_t>> pictureParameterSets;
};

// AVCDecoderConfigurationRecord:
//   u8  configurationVersion (1)
//   u8  AVCProfileIndication, u8 profile_compatibility, u8 AVCLevelIndication
//   u8  reserved (6 bits) | lengthSizeMinusOne (2 bits; 2 is not allowed)
//   u8  reserved (3 bits) | numOfSequenceParameterSets (5 bits), then per set u16 length + NAL unit (type 7)
//   u8  numOfPictureParameterSets, then per set u16 length + NAL unit (type 8)
//   profile-specific extension fields may follow and are not needed here.
Result<AvcConfig> parseAvcConfig(const uint8_t* data, size_t size);
inline Result<AvcConfig> parseAvcConfig(const std::vector<uint8_t>& bytes) {
  return parseAvcConfig(bytes.data(), bytes.size());
}

// A sample is a sequence of NAL units, each preceded by its length in
// nalLengthSize big-endian bytes. Fails when a length runs past the sample's
// end or the sample holds no unit that is not empty.
Status checkSampleFraming(const uint8_t* data, size_t size, uint8_t nalLengthSize);

}  // namespace platform::decode
