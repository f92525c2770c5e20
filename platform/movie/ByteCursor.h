// Big-endian field reading and writing for QuickTime structures: reading
// through the foundation's bounded reader (platform/foundation/BigEndian.h),
// writing into a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/BigEndian.h"

namespace platform::movie {

using ByteSpan = platform::ByteSpan;
// The foundation's bounded reader; the movie layer knows it by this name.
using ByteCursor = platform::BigEndianReader;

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
