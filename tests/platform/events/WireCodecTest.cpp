/*
 * Encodes events to bytes and decodes them again, then feeds both directions input they must
 * refuse. The first tests start from sampleEvent, which mixes scalar, text, list and unknown
 * types. The last one builds messages by hand from small byte helpers, so it can produce lengths
 * and counts that contradict the content. Those helpers nest: u32 and code make fields, cat joins
 * them, withParams makes a body and message puts the header before it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/events/AEWire.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

AppleEvent sampleEvent() {
  uint8_t ref[kFSRefSize];
  // Each byte equals its index, so a shifted or cut reference shows up; a later test reads byte 79
  // and expects 79.
  for (size_t i = 0; i < kFSRefSize; ++i) ref[i] = static_cast<uint8_t>(i);
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("TheP"), AEDesc::fromPSN({0, 4711}));
  ev.putParameter(fourCharCode("TfPr"), AEDesc::fromFSRef(ref));
  ev.putParameter(fourCharCode("IaPr"), AEDesc::fromUTF8("Europe \xE2\x82\xAC"));
  ev.putParameter(fourCharCode("ZePr"), AEDesc::fromLong(-1));
  // One list holds a number, a nested list with an empty string, and a pid, so nesting, zero
  // length and mixed element types are covered together.
  ev.putParameter(keyDirectObject, AEDesc::list({AEDesc::fromLong(3), AEDesc::list({AEDesc::fromUTF8("")}),
                                                 AEDesc::fromPid(9)}));
  // A type without a typed reader here must still travel as raw bytes.
  ev.putParameter(fourCharCode("xxxx"), AEDesc{fourCharCode("blob"), {1, 2, 3}, {}});
  return ev;
}

TEST(WireCodec, RoundTripKeepsEveryTypeAndOrder) {
  for (const AEDesc& target :
       {AEDesc::fromPSN({0, 12}), AEDesc::fromPid(77), AEDesc::fromSignature(fourCharCode("WrPt")),
        AEDesc::fromBundleID("com.korvid.Trellis.Holdfast")}) {
    AppleEvent ev = sampleEvent();
    // Replaces the sample's own target, so every address form makes the round trip with the same
    // parameters.
    ev.target = target;
    auto wire = encodeAppleEvent(ev);
    ASSERT_TRUE(wire) << wire.error();
    auto back = decodeAppleEvent(wire->data(), wire->size());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->eventClass, ev.eventClass);
    EXPECT_EQ(back->eventID, ev.eventID);
    EXPECT_EQ(back->target, ev.target);
    EXPECT_EQ(back->parameters, ev.parameters);
    // Decoding alone names no sender, even though the bytes came from this process.
    EXPECT_EQ(back->sender.pid, 0);
  }
}

TEST(WireCodec, TypedReadsRefuseOtherTypes) {
  AppleEvent ev = sampleEvent();
  int32_t n = 0;
  std::string s;
  uint8_t ref[kFSRefSize];
  EXPECT_EQ(AEGetParamLong(ev, fourCharCode("ZePr"), &n), noErr);
  EXPECT_EQ(n, -1);
  // A parameter of another type and an absent one give different errors: IaPr exists but holds
  // text, while ScPr was never put in.
  EXPECT_EQ(AEGetParamLong(ev, fourCharCode("IaPr"), &n), errAECoercionFail);
  EXPECT_EQ(AEGetParamUTF8(ev, fourCharCode("ScPr"), &s), errAEDescNotFound);
  EXPECT_EQ(AEGetParamFSRef(ev, fourCharCode("TfPr"), ref), noErr);
  EXPECT_EQ(ref[79], 79);
}

TEST(WireCodec, EveryTruncationIsRefused) {
  auto wire = encodeAppleEvent(sampleEvent());
  ASSERT_TRUE(wire);
  // Runs from the empty prefix up to one byte short of the whole message, which is the only length
  // that may decode.
  for (size_t n = 0; n < wire->size(); ++n) {
    EXPECT_FALSE(decodeAppleEvent(wire->data(), n)) << "prefix of " << n << " bytes";
  }
}

TEST(WireCodec, EncodeRefusesWhatCouldNotDecode) {
  AppleEvent ev = sampleEvent();
  ev.target = AEDesc::fromLong(1);
  EXPECT_FALSE(encodeAppleEvent(ev));

  AEDesc deep = AEDesc::fromLong(1);
  // The loop runs kMaxWireDepth + 1 times around a plain number, which makes one list level more
  // than allowed.
  for (int i = 0; i <= kMaxWireDepth; ++i) deep = AEDesc::list({deep});
  ev = sampleEvent();
  ev.putParameter(keyDirectObject, deep);
  EXPECT_FALSE(encodeAppleEvent(ev));

  ev = sampleEvent();
  // C0 80 is an overlong form of the zero character, which UTF-8 forbids.
  ev.putParameter(fourCharCode("IaPr"), AEDesc{typeUTF8Text, {0xC0, 0x80}, {}});
  EXPECT_FALSE(encodeAppleEvent(ev));
}

// Hand-made messages, one field per line. Header: magic, body length.
// Body: class, id, target descriptor, parameter count, parameters.
struct Malformed {
  // Printed when a case fails, as the bytes alone would not tell which one it was.
  const char* name;
  Bytes bytes;
};

// Most significant byte first: 42 becomes 00 00 00 2A.
Bytes u32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The array reference accepts only literals of four characters plus the closing zero, so a code of
// the wrong length does not compile.
Bytes code(const char (&c)[5]) { return u32(fourCharCode(c)); }

// A message around body with a correct header.
Bytes message(const Bytes& body) {
  // The length counts the body only, without the 8 bytes of magic and length before it.
  return cat({code("KAE1"), u32(static_cast<uint32_t>(body.size())), body});
}

// A valid 12-byte address: type, length 4 and pid 42.
Bytes target() { return cat({code("kpid"), u32(4), u32(42)}); }

// The count is written as given and not checked against params, which lets a case claim more
// parameters than it holds. With none, the body is 4 + 4 + 12 + 4 = 24 bytes.
Bytes withParams(uint32_t count, const Bytes& params) {
  return cat({code("Korv"), code("TheP"), target(), u32(count), params});
}

TEST(WireCodec, MalformedMessagesAreRefused) {
  Bytes good_param = cat({code("ZePr"), code("long"), u32(4), u32(1)});
  // Proves that the helpers build a decodable message, so a refusal below comes from the fault put
  // into that case and not from the helpers.
  ASSERT_TRUE(
      decodeAppleEvent(message(withParams(1, good_param)).data(), message(withParams(1, good_param)).size()));

  // Cases should differ from a valid message in the named fault alone. The bad magic case
  // therefore states the true body length, 24. A list of one long takes 4 bytes for the count and
  // 12 for the element, 16 in all: a stated 17 leaves one byte over, and 12 cuts the element
  // short. The list beyond the item limit carries 8 zero bytes per item, an empty descriptor each,
  // so its count agrees with its size.
  std::vector<Malformed> cases = {
      {"bad magic", cat({code("KAE2"), u32(24), withParams(0, {})})},
      {"body length zero", cat({code("KAE1"), u32(0)})},
      {"body length beyond the limit", cat({code("KAE1"), u32(kMaxWireBody + 1), withParams(0, {})})},
      {"body length larger than the bytes", cat({code("KAE1"), u32(100), withParams(0, {})})},
      {"body length smaller than the bytes", cat({code("KAE1"), u32(4), withParams(0, {})})},
      {"target is not an address",
       message(cat({code("Korv"), code("TheP"), code("long"), u32(4), u32(1), u32(0)}))},
      {"target is a list", message(cat({code("Korv"), code("TheP"), code("list"), u32(4), u32(0), u32(0)}))},
      {"target pid of 3 bytes",
       message(cat({code("Korv"), code("TheP"), code("kpid"), u32(3), {0, 0, 1}, u32(0)}))},
      {"parameter count beyond the limit", message(withParams(kMaxWireParameters + 1, {}))},
      {"parameter count larger than present", message(withParams(2, good_param))},
      {"bytes after the last parameter", message(cat({withParams(1, good_param), {0}}))},
      {"repeated keyword", message(withParams(2, cat({good_param, good_param})))},
      {"long of 5 bytes", message(withParams(1, cat({code("ZePr"), code("long"), u32(5), u32(1), {0}})))},
      {"fsrf of 79 bytes", message(withParams(1, cat({code("TfPr"), code("fsrf"), u32(79), Bytes(79, 0)})))},
      {"psn of 4 bytes", message(withParams(1, cat({code("abcd"), code("psn "), u32(4), u32(1)})))},
      {"descriptor length beyond its parent",
       message(withParams(1, cat({code("IaPr"), code("utf8"), u32(0x7FFFFFFF), {'a'}})))},
      {"utf8 overlong", message(withParams(1, cat({code("IaPr"), code("utf8"), u32(2), {0xC0, 0xAF}})))},
      {"utf8 surrogate",
       message(withParams(1, cat({code("IaPr"), code("utf8"), u32(3), {0xED, 0xA0, 0x80}})))},
      {"utf8 cut short", message(withParams(1, cat({code("IaPr"), code("utf8"), u32(2), {'a', 0xE2}})))},
      {"bund not utf8", message(withParams(1, cat({code("xbnd"), code("bund"), u32(1), {0xFF}})))},
      {"list count larger than its bytes",
       message(withParams(1, cat({code("----"), code("list"), u32(4), u32(1000)})))},
      {"list count beyond the limit",
       message(withParams(1, cat({code("----"), code("list"), u32(4 + 8 * (kMaxWireListItems + 1)),
                                  u32(kMaxWireListItems + 1), Bytes(8 * (kMaxWireListItems + 1), 0)})))},
      {"list with bytes left over",
       message(withParams(
           1, cat({code("----"), code("list"), u32(17), u32(1), code("long"), u32(4), u32(1), {9}})))},
      {"list element beyond the list", message(withParams(1, cat({code("----"), code("list"), u32(12), u32(1),
                                                                  code("long"), u32(4), u32(1)})))},
  };
  // Lists nested one deeper than allowed.
  Bytes inner = cat({code("long"), u32(4), u32(1)});
  // Each round wraps the previous bytes and counts them plus 4 for the item count: the 12-byte
  // long gives a list length of 16, and the resulting 24 bytes give 28 in the next round. All
  // lengths stay correct, so only the depth is at fault.
  for (int i = 0; i <= kMaxWireDepth; ++i) {
    inner = cat({code("list"), u32(static_cast<uint32_t>(4 + inner.size())), u32(1), inner});
  }
  cases.push_back({"lists nested too deep", message(withParams(1, cat({code("----"), inner})))});

  for (const auto& c : cases) {
    auto r = decodeAppleEvent(c.bytes.data(), c.bytes.size());
    // EXPECT lets the remaining cases run after a failure.
    EXPECT_FALSE(r) << c.name;
    if (std::getenv("WIRE_TEST_VERBOSE") && !r) std::printf("%s: %s\n", c.name, r.error().c_str());
    // The error text is read only from a failed result, and a refusal must give a reason.
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
