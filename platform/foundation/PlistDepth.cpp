#include "platform/foundation/PlistDepth.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

Result<int> xmlPlistDepth(const char* data, size_t size) {
  std::string_view text(data, size);
  int depth = 0, deepest = 0;
  size_t i = 0;
  auto skipPast = [&](std::string_view terminator) {
    size_t at = text.find(terminator, i);
    i = at == std::string_view::npos ? size : at + terminator.size();
  };
  while (i < size) {
    size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (text.substr(lt, 4) == "<!--") {
      skipPast("-->");
    } else if (text.substr(lt, 9) == "<![CDATA[") {
      skipPast("]]>");
    } else if (text.substr(lt, 2) == "<?") {
      skipPast("?>");
    } else if (text.substr(lt, 2) == "<!") {
      // A document type declaration, possibly with an internal subset.
      size_t close = text.find('>', i);
      size_t bracket = text.find('[', i);
      if (bracket != std::string_view::npos && bracket < close) {
        i = bracket;
        skipPast("]");
      }
      skipPast(">");
    } else if (text.substr(lt, 2) == "</") {
      skipPast(">");
      if (depth > 0) --depth;
    } else {
      size_t close = text.find('>', i);
      if (close == std::string_view::npos) break;
      i = close + 1;
      if (text[close - 1] != '/') {
        if (++depth > deepest) deepest = depth;
      }
    }
  }
  return deepest;
}

namespace {

// Layout of a binary property list:
//   "bplist00" | objects ... | offset table | trailer (32 bytes)
// trailer: 6 unused, offset int size (1), object ref size (1),
//          object count (8), top object (8), offset table offset (8)
// Each object starts with a marker byte: high nibble the type, low nibble a
// count, 0xF meaning the count follows as an integer object.
struct BinaryPlist {
  const uint8_t* data;
  size_t size;
  unsigned offset_size = 0;
  unsigned ref_size = 0;
  uint64_t count = 0;
  uint64_t top = 0;
  uint64_t table = 0;

  static uint64_t readBE(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
  }

  bool offsetOf(uint64_t object, uint64_t* offset) const {
    if (object >= count) return false;
    uint64_t at = table + object * offset_size;
    if (at + offset_size > size - 32) return false;
    *offset = readBE(data + at, offset_size);
    return *offset >= 8 && *offset < table;
  }

  // The length field of the object at offset: the marker's low nibble, or
  // the integer object after it. *at is left at the object's contents.
  bool length(uint64_t offset, uint64_t* n, uint64_t* at) const {
    uint8_t marker = data[offset];
    *at = offset + 1;
    *n = marker & 0x0F;
    if (*n != 0x0F) return true;
    if (*at >= table) return false;
    uint8_t int_marker = data[*at];
    if ((int_marker >> 4) != 0x1) return false;
    unsigned bytes = 1u << (int_marker & 0x0F);
    if (bytes > 8 || *at + 1 + bytes > table) return false;
    *n = readBE(data + *at + 1, bytes);
    *at += 1 + bytes;
    return true;
  }

  // A string or key object must lie inside the object area and hold no NUL:
  // the library keeps strings as C strings and aborts on a key whose decoded
  // length disagrees with strlen (a UTF-16 U+0000 does exactly that).
  const char* badString(uint64_t offset) const {
    unsigned type = data[offset] >> 4;
    if (type != 0x5 && type != 0x6) return nullptr;
    uint64_t n = 0, at = 0;
    if (!length(offset, &n, &at)) return "has a damaged length";
    unsigned unit = type == 0x6 ? 2 : 1;
    if (at > table || n > (table - at) / unit) return "runs past the object area";
    for (uint64_t k = 0; k < n; ++k) {
      if (readBE(data + at + k * unit, unit) == 0) return "contains a NUL character";
    }
    return nullptr;
  }

  // The count of a container object at offset and where its references start.
  bool container(uint64_t offset, uint64_t* n, uint64_t* refs, unsigned* per_entry) const {
    uint8_t marker = data[offset];
    unsigned type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) {
      *n = 0;
      return true;
    }
    *per_entry = type == 0xD ? 2 : 1;
    uint64_t at = 0, count = 0;
    if (!length(offset, &count, &at)) return false;
    if (at > table || count > (table - at) / (*per_entry * ref_size)) return false;
    *n = count;
    *refs = at;
    return true;
  }
};

}  // namespace

Result<int> binaryPlistDepth(const char* raw, size_t size) {
  if (size < 8 + 32 || std::memcmp(raw, "bplist00", 8) != 0) {
    return Error{"binary property list too short or of an unknown version"};
  }
  BinaryPlist p{reinterpret_cast<const uint8_t*>(raw), size};
  const uint8_t* trailer = p.data + size - 32;
  p.offset_size = trailer[6];
  p.ref_size = trailer[7];
  p.count = BinaryPlist::readBE(trailer + 8, 8);
  p.top = BinaryPlist::readBE(trailer + 16, 8);
  p.table = BinaryPlist::readBE(trailer + 24, 8);
  if (p.offset_size < 1 || p.offset_size > 8 || p.ref_size < 1 || p.ref_size > 8) {
    return Error{"binary property list has invalid integer sizes in its trailer"};
  }
  if (p.count == 0 || p.count > size || p.top >= p.count || p.table < 8 || p.table > size - 32 ||
      p.count * p.offset_size > size - 32 - p.table) {
    return Error{"binary property list trailer is inconsistent (" + std::to_string(p.count) +
                 " objects, table at " + std::to_string(p.table) + ", file of " + std::to_string(size) +
                 " bytes)"};
  }
  std::vector<std::pair<uint64_t, int>> stack{{p.top, 1}};
  int deepest = 0;
  size_t visited = 0;
  while (!stack.empty()) {
    auto [object, depth] = stack.back();
    stack.pop_back();
    if (++visited > kMaxBinaryPlistNodes) {
      return Error{"binary property list expands to more than " + std::to_string(kMaxBinaryPlistNodes) +
                   " nodes"};
    }
    if (depth > deepest) deepest = depth;
    // Deeper than anything we accept: no need to look further (and a cycle ends here).
    if (depth > 1024) return deepest;
    uint64_t offset = 0;
    if (!p.offsetOf(object, &offset)) {
      return Error{"binary property list object " + std::to_string(object) + " has an offset out of range"};
    }
    if (const char* fault = p.badString(offset)) {
      return Error{"binary property list string at offset " + std::to_string(offset) + " " + fault};
    }
    uint64_t n = 0, refs = 0;
    unsigned per_entry = 1;
    if (!p.container(offset, &n, &refs, &per_entry)) {
      return Error{"binary property list container at offset " + std::to_string(offset) + " is damaged"};
    }
    for (uint64_t k = 0; k < n * per_entry; ++k) {
      uint64_t child = BinaryPlist::readBE(p.data + refs + k * p.ref_size, p.ref_size);
      if (child >= p.count) {
        return Error{"binary property list reference " + std::to_string(child) + " out of range (" +
                     std::to_string(p.count) + " objects)"};
      }
      stack.emplace_back(child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace platform
