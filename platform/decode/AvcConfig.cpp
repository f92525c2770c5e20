/*
 * Turns an avcC record into an AvcConfig and checks that the length-prefixed units of a sample fit
 * its bytes. Every length is compared with what is left before the bytes it covers are taken, so a
 * truncated or false length ends in an error message. The nalLengthSize that parseAvcConfig finds
 * is what checkSampleFraming needs to walk the samples. Neither function keeps state between
 * calls.
 */
#include "platform/decode/AvcConfig.h"

#include <string>

#include "platform/foundation/BigEndian.h"

namespace platform::decode {

namespace {

using Cursor = BigEndianReader;

Error avcError(const std::string& what) { return Error{"avcC: " + what}; }

// Reads count parameter sets of NAL type nalType; name is for messages.
Status readParameterSets(Cursor& in, uint32_t count, int nalType, const char* name,
                         std::vector<std::vector<uint8_t>>& sets) {
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = in.position();
    const uint32_t length = in.u16();
    if (!in.ok()) {
      return avcError(std::string(name) + " " + std::to_string(i + 1) + " of " + std::to_string(count) +
                      ": length field at offset " + std::to_string(at) + " is cut off");
    }
    // An empty set is refused here because its first byte is read below.
    if (length == 0 || length > in.remaining()) {
      return avcError(std::string(name) + " " + std::to_string(i + 1) + " of " + std::to_string(count) +
                      " claims " + std::to_string(length) + " bytes, " + std::to_string(in.remaining()) +
                      " left");
    }
    const ByteSpan bytes = in.bytes(length);
    std::vector<uint8_t> set(bytes.begin(), bytes.end());
    // The low five bits of the first byte hold the type: 0x67 gives 7, a sequence parameter set,
    // and 0x68 gives 8, a picture parameter set.
    if ((set[0] & 0x1f) != nalType) {
      return avcError(std::string(name) + " " + std::to_string(i + 1) + " has NAL unit type " +
                      std::to_string(set[0] & 0x1f) + ", expected " + std::to_string(nalType));
    }
    sets.push_back(std::move(set));
  }
  return Ok{};
}

}  // namespace

Result<AvcConfig> parseAvcConfig(const uint8_t* data, size_t size) {
  // Seven bytes are the smallest record: five fixed ones and the two set counts. The reads up to
  // the first count use six, so they need no ok() check.
  if (data == nullptr || size < 7) {
    return avcError("record of " + std::to_string(size) + " bytes is shorter than its 7-byte header");
  }
  Cursor in(data, size);
  const uint32_t version = in.u8();
  if (version != 1) return avcError("configuration version " + std::to_string(version) + ", expected 1");
  AvcConfig config;
  config.profile = static_cast<uint8_t>(in.u8());
  config.profileCompatibility = static_cast<uint8_t>(in.u8());
  config.level = static_cast<uint8_t>(in.u8());
  // A byte of 0xFF masks to 3 and so means 4-byte lengths.
  const uint32_t lengthSizeMinusOne = in.u8() & 0x03;
  if (lengthSizeMinusOne == 2) return avcError("NAL length size of 3 bytes is not allowed");
  config.nalLengthSize = static_cast<uint8_t>(lengthSizeMinusOne + 1);

  // No parameter sets here is allowed: an 'avc3' stream carries them in
  // its samples.
  const uint32_t spsCount = in.u8() & 0x1f;
  if (Status s = readParameterSets(in, spsCount, 7, "sequence parameter set", config.sequenceParameterSets);
      !s) {
    return s.failure();
  }
  const uint32_t ppsCount = in.u8();
  // The sets before this count may have used up the byte that the size check allowed for.
  if (!in.ok()) return avcError("picture parameter set count is cut off");
  if (Status s = readParameterSets(in, ppsCount, 8, "picture parameter set", config.pictureParameterSets);
      !s) {
    return s.failure();
  }
  return config;
}

Status checkSampleFraming(const uint8_t* data, size_t size, uint8_t nalLengthSize) {
  if (nalLengthSize != 1 && nalLengthSize != 2 && nalLengthSize != 4) {
    return Error{"NAL length size " + std::to_string(nalLengthSize) + " is not 1, 2 or 4"};
  }
  if (data == nullptr || size == 0) return Error{"sample is empty"};
  Cursor in(data, size);
  size_t units = 0;
  while (in.remaining() > 0) {
    const size_t at = in.position();
    const auto length = static_cast<uint32_t>(in.unsignedOf(nalLengthSize));
    if (!in.ok()) {
      return Error{"sample of " + std::to_string(size) + " bytes: NAL length at offset " +
                   std::to_string(at) + " is cut off"};
    }
    // Comparing with what is left, rather than adding length to the offset, cannot overflow.
    if (length > in.remaining()) {
      return Error{"sample of " + std::to_string(size) + " bytes: NAL unit at offset " + std::to_string(at) +
                   " claims " + std::to_string(length) + " bytes, " + std::to_string(in.remaining()) +
                   " left"};
    }
    in.skip(length);
    // Empty units are passed over but not counted. With 4-byte lengths, 00 00 00 02 65 88 holds
    // one unit, while 00 00 00 00 alone is framed correctly yet fails at the end.
    if (length > 0) ++units;
  }
  return units > 0 ? Status(Ok{}) : Status(Error{"sample holds no NAL unit"});
}

}  // namespace platform::decode
