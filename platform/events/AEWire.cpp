/*
 * Turns an event into one flat message and back, applying the same payload rules in both
 * directions. Encoding appends to a growing vector: encodeDesc recurses through lists, reserves
 * room for a length and patches it once the payload is in place, and encodeAppleEvent does the
 * same for the body. Decoding walks a bounded reader and gives a nested descriptor a reader of its
 * own that ends with its payload. Both directions stop at the first problem and return an error
 * text, so the caller never receives a partial message or event.
 */
#include "platform/events/AEWire.h"

#include <string>

#include "platform/foundation/BigEndian.h"

namespace platform {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Overwrites four bytes that must already exist in out; callers reserve them first with put32(out,
// 0).
void patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 24);
  out[at + 1] = static_cast<uint8_t>(v >> 16);
  out[at + 2] = static_cast<uint8_t>(v >> 8);
  out[at + 3] = static_cast<uint8_t>(v);
}

// n is the number of continuation bytes the lead byte announces, cp the code point gathered so
// far. For E2 82 AC, n is 2 and cp goes 0x2, 0x82, 0x20AC. Empty text is valid.
bool validUTF8(const std::vector<uint8_t>& s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = s[i];
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so a sequence cut off by the end of the
    // data fails before the loop reads past it.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 gives n = 1 and cp = 0, which is below kMin[1] = 0x80, so this longer spelling of NUL
    // is refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string hex(uint32_t code) {
  std::string text = fourCharString(code);
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return "0x" + std::to_string(code);
  }
  return "'" + text + "'";
}

// Shared by encoder and decoder, so a payload refused by one is refused by the other. A type that
// has no fixed size and is not text passes with any bytes, even none.
Status checkPayload(DescType type, const std::vector<uint8_t>& data) {
  if (auto fixed = fixedSizeOf(type); fixed && data.size() != *fixed) {
    return Error{"descriptor " + hex(type) + " has " + std::to_string(data.size()) + " bytes, expected " +
                 std::to_string(*fixed)};
  }
  if ((type == typeUTF8Text || type == typeApplicationBundleID) && !validUTF8(data)) {
    return Error{"descriptor " + hex(type) + " is not valid UTF-8"};
  }
  return Ok{};
}

// depth is the number of enclosing lists. On failure out keeps what was written so far, so the
// caller has to discard it.
Status encodeDesc(std::vector<uint8_t>& out, const AEDesc& desc, int depth) {
  if (depth > kMaxWireDepth) return Error{"list nested deeper than " + std::to_string(kMaxWireDepth)};
  put32(out, desc.descriptorType);
  // Kept as an index because later appends may reallocate the vector.
  size_t length_at = out.size();
  put32(out, 0);
  if (desc.descriptorType == typeAEList) {
    if (desc.items.size() > kMaxWireListItems) {
      return Error{"list of " + std::to_string(desc.items.size()) + " elements exceeds " +
                   std::to_string(kMaxWireListItems)};
    }
    put32(out, static_cast<uint32_t>(desc.items.size()));
    for (const auto& item : desc.items) {
      if (auto st = encodeDesc(out, item, depth + 1); !st) return st;
    }
  } else {
    if (auto st = checkPayload(desc.descriptorType, desc.data); !st) return st;
    out.insert(out.end(), desc.data.begin(), desc.data.end());
  }
  // The length field does not count itself, but a list's element count is included: two 'long'
  // elements give 4 + 2 * (8 + 4) = 28.
  size_t length = out.size() - length_at - 4;
  if (length > kMaxWireBody) return Error{"descriptor of " + std::to_string(length) + " bytes is too large"};
  patch32(out, length_at, static_cast<uint32_t>(length));
  return Ok{};
}

// Every read is checked against what is left, and the first failure sticks,
// so a chain of reads is checked once at its end.
using Cursor = BigEndianReader;

// On false, error is set and out may be half filled; callers drop it.
bool decodeDesc(Cursor& in, AEDesc& out, int depth, std::string& error) {
  out.descriptorType = in.u32("descriptor type");
  uint32_t length = in.u32("descriptor length");
  // Children read from payload, not from in, so an inner length that overruns its list fails even
  // when the message has more bytes after it.
  Cursor payload = in.take(length, "descriptor payload");
  if (!in.ok()) {
    error = in.error();
    return false;
  }
  if (out.descriptorType == typeAEList) {
    // Lists are read at depths 0 to 7, which bounds the recursion whatever the message claims. A
    // caller that starts at kMaxWireDepth therefore admits no list at all.
    if (depth >= kMaxWireDepth) {
      error = "list nested deeper than " + std::to_string(kMaxWireDepth);
      return false;
    }
    // Reading the count uses up four bytes before the limit is worked out: a 28-byte payload
    // leaves 24, room for at most 24 / 8 = 3 elements.
    uint32_t count = payload.u32("list count");
    if (!payload.ok()) {
      error = payload.error();
      return false;
    }
    // Each element needs at least its 8-byte header, so a count that cannot
    // fit is refused before anything is allocated for it.
    if (count > kMaxWireListItems || count > payload.remaining() / 8) {
      error = "list count " + std::to_string(count) + " does not fit its " +
              std::to_string(payload.remaining()) + " bytes";
      return false;
    }
    out.items.resize(count);
    for (auto& item : out.items) {
      if (!decodeDesc(payload, item, depth + 1, error)) return false;
    }
    if (payload.remaining() != 0) {
      error = "list leaves " + std::to_string(payload.remaining()) + " bytes unused";
      return false;
    }
    return true;
  }
  ByteSpan data = payload.rest();
  out.data.assign(data.begin(), data.end());
  if (auto st = checkPayload(out.descriptorType, out.data); !st) {
    error = st.error();
    return false;
  }
  return true;
}

}  // namespace

// A 'kpid' target without parameters makes a body of 4 + 4 + 12 + 4 = 24 bytes, 32 with the
// header.
Result<std::vector<uint8_t>> encodeAppleEvent(const AppleEvent& event) {
  if (!isAddressType(event.target.descriptorType)) {
    return Error{"target address of type " + hex(event.target.descriptorType) + " is not an address"};
  }
  if (event.parameters.size() > kMaxWireParameters) {
    return Error{std::to_string(event.parameters.size()) + " parameters exceed " +
                 std::to_string(kMaxWireParameters)};
  }
  std::vector<uint8_t> out;
  put32(out, kWireMagic);
  put32(out, 0);
  put32(out, event.eventClass);
  put32(out, event.eventID);
  if (auto st = encodeDesc(out, event.target, 0); !st) return st.failure();
  put32(out, static_cast<uint32_t>(event.parameters.size()));
  for (size_t i = 0; i < event.parameters.size(); ++i) {
    // Quadratic, but the parameter limit checked above keeps it to 64 * 63 / 2 = 2016 comparisons.
    for (size_t j = 0; j < i; ++j) {
      if (event.parameters[j].first == event.parameters[i].first) {
        return Error{"keyword " + hex(event.parameters[i].first) + " appears twice"};
      }
    }
    put32(out, event.parameters[i].first);
    if (auto st = encodeDesc(out, event.parameters[i].second, 0); !st) return st.failure();
  }
  // Descriptors were limited one by one; their sum still needs a check. Two opaque parameters of
  // 600000 bytes pass singly and fail here.
  size_t body = out.size() - kWireHeaderSize;
  if (body > kMaxWireBody) return Error{"event of " + std::to_string(body) + " bytes is too large"};
  patch32(out, 4, static_cast<uint32_t>(body));
  return out;
}

// Needs just the first eight bytes, so it can run before the body is there. It does not compare
// the length with size; decodeAppleEvent does.
Result<size_t> decodeWireHeader(const uint8_t* data, size_t size) {
  Cursor in(data, size);
  uint32_t magic = in.u32("magic");
  uint32_t length = in.u32("body length");
  if (!in.ok()) return Error{in.error()};
  if (magic != kWireMagic) return Error{"bad magic " + hex(magic)};
  if (length == 0 || length > kMaxWireBody) {
    return Error{"body length " + std::to_string(length) + " outside 1.." + std::to_string(kMaxWireBody)};
  }
  return static_cast<size_t>(length);
}

Result<AppleEvent> decodeAppleEvent(const uint8_t* data, size_t size) {
  auto length = decodeWireHeader(data, size);
  if (!length) return length.failure();
  // The subtraction cannot wrap, because a header that was read means size is at least 8.
  if (size - kWireHeaderSize != *length) {
    return Error{"body length " + std::to_string(*length) + " but " + std::to_string(size - kWireHeaderSize) +
                 " bytes follow the header"};
  }
  Cursor in(data + kWireHeaderSize, *length);
  AppleEvent event;
  event.eventClass = in.u32("event class");
  event.eventID = in.u32("event id");
  std::string error;
  if (!in.ok()) return Error{in.error()};
  // Starting at the depth limit makes decodeDesc refuse a list as target before it looks at any
  // element.
  if (!decodeDesc(in, event.target, kMaxWireDepth, error)) return Error{"target: " + error};
  if (!isAddressType(event.target.descriptorType)) {
    return Error{"target of type " + hex(event.target.descriptorType) + " is not an address"};
  }
  uint32_t count = in.u32("parameter count");
  if (!in.ok()) return Error{in.error()};
  if (count > kMaxWireParameters) {
    return Error{"parameter count " + std::to_string(count) + " exceeds " +
                 std::to_string(kMaxWireParameters)};
  }
  for (uint32_t i = 0; i < count; ++i) {
    AEKeyword keyword = in.u32("keyword");
    if (!in.ok()) return Error{in.error()};
    // Looks among the parameters stored so far, so a repeat fails before its descriptor is
    // decoded.
    if (event.parameter(keyword)) return Error{"keyword " + hex(keyword) + " appears twice"};
    AEDesc desc;
    if (!decodeDesc(in, desc, 0, error)) return Error{"parameter " + hex(keyword) + ": " + error};
    event.parameters.emplace_back(keyword, std::move(desc));
  }
  if (in.remaining() != 0)
    return Error{std::to_string(in.remaining()) + " bytes left after the last parameter"};
  return event;
}

}  // namespace platform
