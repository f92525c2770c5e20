// Apple-event descriptors and events: a four-character type and its bytes,
// lists of descriptors, and an event with class, id, target address and
// keyword parameters. Only the types the family's programs exchange are
// given constructors and typed reads; any other type travels as opaque bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using OSType = uint32_t;
using DescType = OSType;
using AEKeyword = OSType;
using AEEventClass = OSType;
using AEEventID = OSType;
using OSErr = int16_t;

// 'TRMc' as a number, big-endian as the original platform packs it.
constexpr OSType fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}
// The four characters as they stand ("TRMc").
std::string fourCharString(OSType code);
// The system's file-type string of a code: the four characters in single
// quotes ("'TRMc'").
std::string fileTypeString(OSType code);
// "TRMc" to the code; nullopt unless exactly four bytes.
std::optional<OSType> parseFourCharCode(std::string_view text);

inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr procNotFound = -600;
inline constexpr OSErr connectionInvalid = -609;
inline constexpr OSErr errAECoercionFail = -1700;
inline constexpr OSErr errAEDescNotFound = -1701;
inline constexpr OSErr errAEEventNotHandled = -1708;
inline constexpr OSErr errAETimeout = -1712;
inline constexpr OSErr errAENotAESender = -1742;  // used for refused senders
inline constexpr OSErr errFSBadFSRef = -1401;
inline constexpr OSErr fnfErr = -43;

inline constexpr DescType typeSInt32 = fourCharCode("long");
inline constexpr DescType typeUTF8Text = fourCharCode("utf8");
inline constexpr DescType typeFSRef = fourCharCode("fsrf");
inline constexpr DescType typeAEList = fourCharCode("list");
inline constexpr DescType typeProcessSerialNumber = fourCharCode("psn ");
inline constexpr DescType typeKernelProcessID = fourCharCode("kpid");
inline constexpr DescType typeApplSignature = fourCharCode("sign");
inline constexpr DescType typeApplicationBundleID = fourCharCode("bund");
inline constexpr DescType typeNull = fourCharCode("null");
inline constexpr AEKeyword keyDirectObject = fourCharCode("----");
inline constexpr AEEventClass kCoreEventClass = fourCharCode("aevt");
inline constexpr AEEventID kAEQuitApplication = fourCharCode("quit");

inline constexpr size_t kFSRefSize = 80;

struct ProcessSerialNumber {
  uint32_t highLongOfPSN = 0;
  uint32_t lowLongOfPSN = 0;
  bool operator==(const ProcessSerialNumber&) const = default;
};

// A descriptor. A 'list' keeps its elements in items and no bytes; every
// other type keeps its bytes in data.
struct AEDesc {
  DescType descriptorType = typeNull;
  std::vector<uint8_t> data;
  std::vector<AEDesc> items;

  bool operator==(const AEDesc&) const = default;

  static AEDesc fromLong(int32_t value);
  static AEDesc fromUTF8(std::string_view text);
  static AEDesc fromFSRef(const uint8_t (&ref)[kFSRefSize]);
  static AEDesc fromPSN(const ProcessSerialNumber& psn);
  static AEDesc fromPid(pid_t pid);
  static AEDesc fromSignature(OSType signature);
  static AEDesc fromBundleID(std::string_view identifier);
  static AEDesc list(std::vector<AEDesc> items);

  // Typed reads: nullopt when the descriptor is of another type (there is
  // deliberately no coercion between types) or has the wrong size.
  std::optional<int32_t> asLong() const;
  std::optional<std::string> asUTF8() const;
  std::optional<ProcessSerialNumber> asPSN() const;
  std::optional<pid_t> asPid() const;
  std::optional<OSType> asSignature() const;
  bool copyFSRef(uint8_t (&ref)[kFSRefSize]) const;
};

// The fixed payload size of a type, or nullopt for variable-size types.
std::optional<size_t> fixedSizeOf(DescType type);
bool isAddressType(DescType type);

// What the receiver learned about the sender from the kernel. The pin keeps
// a handle on the very process that connected (a pidfd), so a check made
// later still speaks of that process and not of one that reused its pid.
class ProcessPin;
struct AESender {
  pid_t pid = 0;
  uid_t uid = 0;
  std::shared_ptr<ProcessPin> pin;
};

struct AppleEvent {
  AEEventClass eventClass = 0;
  AEEventID eventID = 0;
  AEDesc target;
  // In the order they were put; keywords are unique.
  std::vector<std::pair<AEKeyword, AEDesc>> parameters;
  // Filled by the receiving side only; never read from the wire.
  AESender sender;

  const AEDesc* parameter(AEKeyword keyword) const;
  void putParameter(AEKeyword keyword, AEDesc desc);
};

AppleEvent AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID, AEDesc target);

// Parameter reads in the original shapes: errAEDescNotFound when absent,
// errAECoercionFail when of another type.
OSErr AEGetParamLong(const AppleEvent& event, AEKeyword keyword, int32_t* out);
OSErr AEGetParamUTF8(const AppleEvent& event, AEKeyword keyword, std::string* out);
OSErr AEGetParamFSRef(const AppleEvent& event, AEKeyword keyword, uint8_t (&out)[kFSRefSize]);
OSErr AEGetParamList(const AppleEvent& event, AEKeyword keyword, std::vector<AEDesc>* out);

}  // namespace platform
