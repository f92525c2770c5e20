// The wire form of one Apple event, as it travels over the event transport.
// Every integer is big-endian; every variable part carries its length first.
//
//   message:
//     0   4  magic "KAE1"
//     4   4  body length N (the bytes that follow; 0 < N <= kMaxWireBody)
//     8   N  body
//   body:
//         4  event class
//         4  event id
//         D  target address (a descriptor of type 'psn ', 'kpid', 'sign' or 'bund')
//         4  parameter count P (<= kMaxWireParameters)
//         P  × { 4 keyword, D descriptor }   keywords unique
//   descriptor D:
//         4  type
//         4  payload length L
//         L  payload
//   payload of 'list': 4 element count C, then C descriptors, filling L exactly.
//   'long', 'kpid', 'sign' are 4 bytes, 'psn ' 8, 'fsrf' 80, 'null' 0;
//   'utf8' and 'bund' are valid UTF-8. Other types are opaque bytes.
//
// Decoding trusts nothing: a truncated message, a length beyond what its
// parent has left, a count beyond the limits, a list nested deeper than
// kMaxWireDepth, a wrong fixed size, bad UTF-8, a repeated keyword or bytes
// left over all make the whole message fail, and it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/events/AEDesc.h"
#include "platform/foundation/Result.h"

namespace platform {

inline constexpr uint32_t kWireMagic = fourCharCode("KAE1");
inline constexpr size_t kWireHeaderSize = 8;
inline constexpr size_t kMaxWireBody = 1u << 20;
inline constexpr size_t kMaxWireParameters = 64;
inline constexpr size_t kMaxWireListItems = 4096;
inline constexpr int kMaxWireDepth = 8;

// The whole message, header included. Fails when the event would not decode
// (too large, too deep, a bad target).
Result<std::vector<uint8_t>> encodeAppleEvent(const AppleEvent& event);

// Reads the header; the body length it announces, or an error.
Result<size_t> decodeWireHeader(const uint8_t* data, size_t size);
// Decodes a whole message (header and body). The sender fields stay empty.
Result<AppleEvent> decodeAppleEvent(const uint8_t* data, size_t size);

}  // namespace platform
