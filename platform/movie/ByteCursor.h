// Big-endian field reading and writing for QuickTime structures. A read past
// the end sets a sticky failure and yields zeros, so the fields of one record
// are read in a chain and checked once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::movie {

using ByteSpan = std::span<const uint8_t>;

class ByteCursor {
 public:
  explicit ByteCursor(ByteSpan data) : data_(data) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u24() { return static_cast<uint32_t>(take(3)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  // Fixed-point 16.16 and 8.8 values as doubles.
  double fixed16() { return static_cast<int32_t>(u32()) / 65536.0; }
  double fixed8() { return static_cast<int16_t>(u16()) / 256.0; }
  double f64() {
    uint64_t bits = u64();
    double d;
    static_assert(sizeof d == sizeof bits);
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
  }
  void skip(size_t n) {
    if (n > remaining()) {
      fail();
      return;
    }
    pos_ += n;
  }
  // A view of the next n bytes (empty and failed when fewer remain).
  ByteSpan bytes(size_t n) {
    if (n > remaining()) {
      fail();
      return {};
    }
    ByteSpan out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  size_t position() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
  bool ok() const { return !failed_; }
  ByteSpan rest() const { return failed_ ? ByteSpan{} : data_.subspan(pos_); }

 private:
  uint64_t take(size_t n) {
    if (n > remaining()) {
      fail();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }
  void fail() {
    failed_ = true;
    pos_ = data_.size();
  }

  ByteSpan data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Appends big-endian fields to a growing buffer.
class ByteWriter {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { put(v, 2); }
  void u24(uint32_t v) { put(v, 3); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void fixed16(double v) { u32(static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0))); }
  void bytes(ByteSpan b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // Overwrites a 32-bit field written earlier (an atom's size once its
  // contents are known).
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  size_t size() const { return out_.size(); }
  std::vector<uint8_t>& buffer() { return out_; }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  void put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

// Four-character codes as the 32-bit big-endian value of their characters.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// Printable form for messages: 'moov', or hex when a byte is not printable.
std::string fourccText(uint32_t code);

}  // namespace platform::movie
