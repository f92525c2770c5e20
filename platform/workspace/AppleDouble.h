// AppleDouble files: how the original platform carries a file's resource fork
// and extended attributes on volumes (and in ZIP archives) that cannot hold
// them, as a companion file "._name".
//
// Layout (all fields big-endian):
//   header   u32 magic 0x00051607, u32 version 0x00020000, 16 filler bytes,
//            u16 entry count, then per entry: u32 id, u32 offset, u32 length
//   entry 9  Finder info: 32 bytes, 2 pad bytes, then optionally the
//            attribute block:
//              u32 'ATTR', u32 debug tag, u32 total size, u32 data start,
//              u32 data length, 3 x u32 reserved, u16 flags, u16 count, then
//              per attribute (each aligned to 4 bytes): u32 offset, u32 length,
//              u16 flags, u8 name length (with its NUL), name
//   entry 2  resource fork
// Offsets are from the start of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace platform {

inline constexpr const char* kFinderInfoAttribute = "com.apple.FinderInfo";
inline constexpr const char* kResourceForkAttribute = "com.apple.ResourceFork";
inline constexpr size_t kFinderInfoSize = 32;
inline constexpr uint32_t kAppleDoubleMagic = 0x00051607;

struct AppleDouble {
  // Attribute names as the original platform gives them (no namespace); the
  // Finder info, when not all zero, is the attribute "com.apple.FinderInfo".
  std::vector<std::pair<std::string, Bytes>> attributes;
  std::optional<Bytes> resourceFork;

  bool empty() const { return attributes.empty() && !resourceFork; }
};

// Parses a whole AppleDouble file. Every offset and length is checked against
// the data; the error says which field is wrong and by how much.
Result<AppleDouble> parseAppleDouble(const uint8_t* data, size_t size);
inline Result<AppleDouble> parseAppleDouble(const Bytes& bytes) {
  return parseAppleDouble(bytes.data(), bytes.size());
}

// Only the resource fork's length, from the first bytes of a file of
// fileSize bytes (the header and entry table suffice).
Result<uint64_t> appleDoubleResourceForkLength(const uint8_t* header, size_t headerSize, uint64_t fileSize);

// Writes the layout above (the attribute block inside the Finder info entry,
// then the resource fork). Fails when a name or the whole exceeds the format.
Result<Bytes> makeAppleDouble(const AppleDouble& contents);

}  // namespace platform
