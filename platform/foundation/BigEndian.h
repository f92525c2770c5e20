// A bounded reader of big-endian fields, for every binary format the layers
// parse (movie atoms, the AVC configuration, AppleDouble files, the event
// wire). Each read is checked against what is left; the first failure sticks
// and later reads yield zeros and empty views, so the fields of one record
// are read in a chain and checked once at its end. A read given a field name
// says in its error which field was cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/foundation/Discard.h"

namespace platform {

using ByteSpan = std::span<const uint8_t>;

class BigEndianReader {
 public:
  explicit BigEndianReader(ByteSpan data) : data_(data) {}
  BigEndianReader(const uint8_t* data, size_t size) : data_(data, size) {}

  uint8_t u8(const char* field = nullptr) { return static_cast<uint8_t>(read(1, field)); }
  uint16_t u16(const char* field = nullptr) { return static_cast<uint16_t>(read(2, field)); }
  uint32_t u24(const char* field = nullptr) { return static_cast<uint32_t>(read(3, field)); }
  uint32_t u32(const char* field = nullptr) { return static_cast<uint32_t>(read(4, field)); }
  uint64_t u64(const char* field = nullptr) { return read(8, field); }
  // An unsigned field of n bytes, 1 to 8 (a length of a size given in the data).
  uint64_t unsignedOf(size_t n, const char* field = nullptr) { return n <= 8 ? read(n, field) : 0; }
  int16_t s16(const char* field = nullptr) { return static_cast<int16_t>(u16(field)); }
  int32_t s32(const char* field = nullptr) { return static_cast<int32_t>(u32(field)); }
  // Fixed-point 16.16 and 8.8 values as doubles.
  double fixed16(const char* field = nullptr) { return s32(field) / 65536.0; }
  double fixed8(const char* field = nullptr) { return s16(field) / 256.0; }
  double f64(const char* field = nullptr) {
    uint64_t bits = u64(field);
    double d;
    static_assert(sizeof d == sizeof bits);
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  void skip(size_t n, const char* field = nullptr) {
    discard(bytes(n, field), "a short read fails the cursor, which the caller checks once");
  }
  // A view of the next n bytes (empty and failed when fewer remain).
  ByteSpan bytes(size_t n, const char* field = nullptr) {
    if (!ok()) return {};
    if (n > remaining()) {
      fail(field ? std::string(field) + " claims " + std::to_string(n) + " bytes, only " +
                       std::to_string(remaining()) + " left"
                 : "data cut off (needed " + std::to_string(n) + " bytes, only " +
                       std::to_string(remaining()) + " left)");
      return {};
    }
    ByteSpan out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // A reader over the next n bytes, which this one skips; it carries this
  // reader's failure when there are fewer.
  BigEndianReader take(size_t n, const char* field = nullptr) {
    ByteSpan part = bytes(n, field);
    BigEndianReader sub(part);
    if (!ok()) sub.fail(error_);
    return sub;
  }

  // Where the next read starts (the end once failed), what is left (nothing
  // once failed) and all of it.
  size_t position() const { return pos_; }
  size_t remaining() const { return ok() ? data_.size() - pos_ : 0; }
  ByteSpan rest() const { return ok() ? data_.subspan(pos_) : ByteSpan{}; }

  bool ok() const { return !failed_; }
  // The first failure, in words.
  const std::string& error() const { return error_; }
  // Fails the reader with a message of the caller's (the first one sticks).
  void fail(std::string message) {
    if (!failed_) error_ = std::move(message);
    failed_ = true;
    pos_ = data_.size();
  }

 private:
  uint64_t read(size_t n, const char* field) {
    if (!ok()) return 0;
    if (n > remaining()) {
      fail("truncated " + std::string(field ? field : "field") + " (needed " + std::to_string(n) +
           " bytes, only " + std::to_string(remaining()) + " left)");
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }

  ByteSpan data_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace platform
