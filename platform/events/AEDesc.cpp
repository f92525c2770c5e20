/*
 * Builds descriptors from native values and reads them back, and stores and finds them as an
 * event's keyword parameters. Numbers are kept most significant byte first whatever the host's
 * order. The numeric and FSRef reads check type and exact size before touching the bytes. The
 * AEGetParam functions join a keyword lookup to such a check, turn each failure into its own error
 * code, and write the output only on success.
 */
#include "platform/events/AEDesc.h"

#include <cstring>

namespace platform {
namespace {

// 258 becomes 00 00 01 02.
std::vector<uint8_t> bigEndian32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

uint32_t readBigEndian32(const uint8_t* p) {
  // Each byte is widened before its shift; as a promoted signed int, a first byte of 0x80 or more
  // would not fit. The caller guarantees four readable bytes.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

std::string fourCharString(OSType code) {
  std::string s(4, ' ');
  // The shifts run 24, 16, 8, 0, so 0x54524D63 gives "TRMc".
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::string fileTypeString(OSType code) { return "'" + fourCharString(code) + "'"; }

std::optional<OSType> parseFourCharCode(std::string_view text) {
  // The length counts bytes, so text with a multi-byte UTF-8 character reaches four sooner than
  // its characters suggest.
  if (text.size() != 4) return std::nullopt;
  return readBigEndian32(reinterpret_cast<const uint8_t*>(text.data()));
}

// Negative values travel as two's complement: -2 is stored as FF FF FF FE, and asLong casts it
// back.
AEDesc AEDesc::fromLong(int32_t value) { return {typeSInt32, bigEndian32(static_cast<uint32_t>(value)), {}}; }

AEDesc AEDesc::fromUTF8(std::string_view text) {
  // No terminator is stored; the vector's size carries the length.
  return {typeUTF8Text, std::vector<uint8_t>(text.begin(), text.end()), {}};
}

AEDesc AEDesc::fromFSRef(const uint8_t (&ref)[kFSRefSize]) {
  return {typeFSRef, std::vector<uint8_t>(ref, ref + kFSRefSize), {}};
}

AEDesc AEDesc::fromPSN(const ProcessSerialNumber& psn) {
  // The high word comes first: {0, 42} becomes seven zero bytes and 2A. asPSN relies on the low
  // word starting at offset 4.
  AEDesc d{typeProcessSerialNumber, bigEndian32(psn.highLongOfPSN), {}};
  auto low = bigEndian32(psn.lowLongOfPSN);
  d.data.insert(d.data.end(), low.begin(), low.end());
  return d;
}

AEDesc AEDesc::fromPid(pid_t pid) {
  // The bytes match those of fromLong; only the type differs, which is why asLong refuses a pid.
  return {typeKernelProcessID, bigEndian32(static_cast<uint32_t>(pid)), {}};
}

AEDesc AEDesc::fromSignature(OSType signature) { return {typeApplSignature, bigEndian32(signature), {}}; }

AEDesc AEDesc::fromBundleID(std::string_view identifier) {
  return {typeApplicationBundleID, std::vector<uint8_t>(identifier.begin(), identifier.end()), {}};
}

AEDesc AEDesc::list(std::vector<AEDesc> items) { return {typeAEList, {}, std::move(items)}; }

std::optional<int32_t> AEDesc::asLong() const {
  if (descriptorType != typeSInt32 || data.size() != 4) return std::nullopt;
  return static_cast<int32_t>(readBigEndian32(data.data()));
}

std::optional<std::string> AEDesc::asUTF8() const {
  // Any length is valid here, so an empty text yields an empty string, not nullopt.
  if (descriptorType != typeUTF8Text) return std::nullopt;
  return std::string(data.begin(), data.end());
}

std::optional<ProcessSerialNumber> AEDesc::asPSN() const {
  if (descriptorType != typeProcessSerialNumber || data.size() != 8) return std::nullopt;
  return ProcessSerialNumber{readBigEndian32(data.data()), readBigEndian32(data.data() + 4)};
}

std::optional<pid_t> AEDesc::asPid() const {
  if (descriptorType != typeKernelProcessID || data.size() != 4) return std::nullopt;
  return static_cast<pid_t>(readBigEndian32(data.data()));
}

std::optional<OSType> AEDesc::asSignature() const {
  if (descriptorType != typeApplSignature || data.size() != 4) return std::nullopt;
  return readBigEndian32(data.data());
}

bool AEDesc::copyFSRef(uint8_t (&ref)[kFSRefSize]) const {
  // On false, ref is left as it was.
  if (descriptorType != typeFSRef || data.size() != kFSRefSize) return false;
  std::memcpy(ref, data.data(), kFSRefSize);
  return true;
}

// Zero and nullopt differ: typeNull has a fixed payload of no bytes, while texts, lists and
// unknown types have no fixed size.
std::optional<size_t> fixedSizeOf(DescType type) {
  switch (type) {
    case typeSInt32:
    case typeKernelProcessID:
    case typeApplSignature:
      return 4;
    case typeProcessSerialNumber:
      return 8;
    case typeFSRef:
      return kFSRefSize;
    case typeNull:
      return 0;
    default:
      return std::nullopt;
  }
}

// These are the four types resolveTarget can turn into a pid.
bool isAddressType(DescType type) {
  return type == typeProcessSerialNumber || type == typeKernelProcessID || type == typeApplSignature ||
         type == typeApplicationBundleID;
}

// The pointer refers into parameters, so a later putParameter may invalidate it or change what it
// points to.
const AEDesc* AppleEvent::parameter(AEKeyword keyword) const {
  for (const auto& [key, desc] : parameters) {
    if (key == keyword) return &desc;
  }
  return nullptr;
}

void AppleEvent::putParameter(AEKeyword keyword, AEDesc desc) {
  for (auto& [key, existing] : parameters) {
    if (key == keyword) {
      // Replacing in place keeps keywords unique and in position: putting A, B, then A again
      // leaves A first.
      existing = std::move(desc);
      return;
    }
  }
  parameters.emplace_back(keyword, std::move(desc));
}

AppleEvent AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID, AEDesc target) {
  AppleEvent event;
  event.eventClass = eventClass;
  event.eventID = eventID;
  event.target = std::move(target);
  return event;
}

OSErr AEGetParamLong(const AppleEvent& event, AEKeyword keyword, int32_t* out) {
  const AEDesc* d = event.parameter(keyword);
  if (!d) return errAEDescNotFound;
  auto v = d->asLong();
  if (!v) return errAECoercionFail;
  *out = *v;
  return noErr;
}

OSErr AEGetParamUTF8(const AppleEvent& event, AEKeyword keyword, std::string* out) {
  const AEDesc* d = event.parameter(keyword);
  if (!d) return errAEDescNotFound;
  auto v = d->asUTF8();
  if (!v) return errAECoercionFail;
  *out = std::move(*v);
  return noErr;
}

OSErr AEGetParamFSRef(const AppleEvent& event, AEKeyword keyword, uint8_t (&out)[kFSRefSize]) {
  const AEDesc* d = event.parameter(keyword);
  if (!d) return errAEDescNotFound;
  return d->copyFSRef(out) ? noErr : errAECoercionFail;
}

OSErr AEGetParamList(const AppleEvent& event, AEKeyword keyword, std::vector<AEDesc>* out) {
  const AEDesc* d = event.parameter(keyword);
  if (!d) return errAEDescNotFound;
  // Other types have an empty items too, so without this check they would read as an empty list.
  if (d->descriptorType != typeAEList) return errAECoercionFail;
  *out = d->items;
  return noErr;
}

}  // namespace platform
