#include "platform/decode/AvcConfig.h"

#include <string>

namespace platform::decode {

namespace {

// Big-endian reads over a bounded span that remember the first overrun, so a
// record's fields are read in a row and checked once.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t read(size_t bytes) {
    if (failed_ || size_ - offset_ < bytes) {
      failed_ = true;
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | data_[offset_ + i];
    offset_ += bytes;
    return value;
  }
  bool readBytes(size_t count, std::vector<uint8_t>& out) {
    if (failed_ || size_ - offset_ < count) {
      failed_ = true;
      return false;
    }
    out.assign(data_ + offset_, data_ + offset_ + count);
    offset_ += count;
    return true;
  }
  bool skip(size_t count) {
    if (failed_ || size_ - offset_ < count) {
      failed_ = true;
      return false;
    }
    offset_ += count;
    return true;
  }
  bool failed() const { return failed_; }
  size_t offset() const { return offset_; }
  size_t remaining() const { return size_ - offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
};

Error avcError(const std::string& what) { return Error{"avcC: " + what}; }

// Reads count parameter sets of NAL type nalType; name is for messages.
Status readParameterSets(Cursor& in, uint32_t count, int nalType, const char* name,
                         std::vector<std::vector<uint8_t>>& sets) {
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = in.offset();
    const uint32_t length = in.read(2);
    if (in.failed()) {
      return avcError(std::string(name) + " " + std::to_string(i + 1) + " of " + std::to_string(count) +
                      ": length field at offset " + std::to_string(at) + " is cut off");
    }
    if (length == 0 || length > in.remaining()) {
      return avcError(std::string(name) + " " + std::to_string(i + 1) + " of " + std::to_string(count) +
                      " claims " + std::to_string(length) + " bytes, " + std::to_string(in.remaining()) +
                      " left");
    }
    std::vector<uint8_t> set;
    (void)in.readBytes(length, set);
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
  if (data == nullptr || size < 7) {
    return avcError("record of " + std::to_string(size) + " bytes is shorter than its 7-byte header");
  }
  Cursor in(data, size);
  const uint32_t version = in.read(1);
  if (version != 1) return avcError("configuration version " + std::to_string(version) + ", expected 1");
  AvcConfig config;
  config.profile = static_cast<uint8_t>(in.read(1));
  config.profileCompatibility = static_cast<uint8_t>(in.read(1));
  config.level = static_cast<uint8_t>(in.read(1));
  const uint32_t lengthSizeMinusOne = in.read(1) & 0x03;
  if (lengthSizeMinusOne == 2) return avcError("NAL length size of 3 bytes is not allowed");
  config.nalLengthSize = static_cast<uint8_t>(lengthSizeMinusOne + 1);

  // No parameter sets here is allowed: an 'avc3' stream carries them in
  // its samples.
  const uint32_t spsCount = in.read(1) & 0x1f;
  if (Status s = readParameterSets(in, spsCount, 7, "sequence parameter set", config.sequenceParameterSets);
      !s) {
    return Error{s.error()};
  }
  const uint32_t ppsCount = in.read(1);
  if (in.failed()) return avcError("picture parameter set count is cut off");
  if (Status s = readParameterSets(in, ppsCount, 8, "picture parameter set", config.pictureParameterSets);
      !s) {
    return Error{s.error()};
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
    const size_t at = in.offset();
    const uint32_t length = in.read(nalLengthSize);
    if (in.failed()) {
      return Error{"sample of " + std::to_string(size) + " bytes: NAL length at offset " +
                   std::to_string(at) + " is cut off"};
    }
    if (length > in.remaining()) {
      return Error{"sample of " + std::to_string(size) + " bytes: NAL unit at offset " + std::to_string(at) +
                   " claims " + std::to_string(length) + " bytes, " + std::to_string(in.remaining()) +
                   " left"};
    }
    (void)in.skip(length);
    if (length > 0) ++units;
  }
  return units > 0 ? Status(Ok{}) : Status(Error{"sample holds no NAL unit"});
}

}  // namespace platform::decode
