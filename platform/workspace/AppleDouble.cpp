/*
 * Reads and writes companion files that hold a resource fork, Finder info and extended attributes.
 * Parsing goes through readEntries, which checks the whole entry table before parseAppleDouble
 * copies the fork or lets readAttributes append to the same result. The fork length query uses
 * readEntries as well, but with only the first bytes at hand. makeAppleDouble works out the
 * offsets first and then fills a zeroed buffer, so its size arithmetic and its writing loop must
 * stay in step.
 */
#include "platform/workspace/AppleDouble.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/foundation/BigEndian.h"

namespace platform {
namespace {

constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kAttrMagic = 0x41545452;  // 'ATTR'
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;
constexpr size_t kAttrHeaderSize = 36;
// Offset, length, flags and the name length byte: 4 + 4 + 2 + 1. The name follows directly and is
// not counted here.
constexpr size_t kAttrEntryFixedSize = 11;
constexpr size_t kMaxEntries = 64;

using Cursor = BigEndianReader;

struct Entry {
  uint32_t id, offset, length;
};

// Subtracts instead of adding, so a huge offset plus length cannot wrap round; the first test
// keeps the subtraction from going below zero. With size 100 and offset 90, length 10 passes and
// 11 fails.
bool inside(size_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

std::string number(uint64_t v) { return std::to_string(v); }

// size bytes are at hand; the entries must lie within fileSize.
Result<std::vector<Entry>> readEntries(const uint8_t* data, size_t size, uint64_t fileSize) {
  Cursor c(data, size);
  uint32_t magic = c.u32();
  uint32_t version = c.u32();
  c.skip(16);
  uint16_t count = c.u16();
  // The reads above are checked together here, before any of their values is used.
  if (!c.ok())
    return Error{"AppleDouble header truncated (needed 26 bytes, only " + number(size) + " available)"};
  if (magic != kAppleDoubleMagic) return Error{"not an AppleDouble file (magic " + number(magic) + ")"};
  if (version != kAppleDoubleVersion) return Error{"unsupported AppleDouble version " + number(version)};
  if (count > kMaxEntries) return Error{"AppleDouble file claims " + number(count) + " entries"};
  std::vector<Entry> entries;
  for (uint16_t i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, which puts the three reads into id, offset
    // and length in file order.
    Entry e{c.u32(), c.u32(), c.u32()};
    if (!c.ok())
      return Error{"AppleDouble entry table truncated (needed " + number(kHeaderSize + kEntrySize * count) +
                   " bytes, only " + number(size) + " available)"};
    // Checked against fileSize, not size: the fork length query passes only the header bytes,
    // while the entries describe the whole file.
    if (!inside(fileSize, e.offset, e.length))
      return Error{"AppleDouble entry " + number(e.id) + " at offset " + number(e.offset) + " with length " +
                   number(e.length) + " lies outside the file of " + number(fileSize) + " bytes"};
    for (const Entry& seen : entries) {
      if (seen.id == e.id) return Error{"AppleDouble entry " + number(e.id) + " appears twice"};
    }
    entries.push_back(e);
  }
  return entries;
}

// Appends the attributes behind the Finder info to out. An entry shorter than 70 bytes (32 + 2 +
// 36), or one without the magic, counts as success with nothing added; a block that starts
// properly but breaks later is an error.
Status readAttributes(const uint8_t* data, size_t size, const Entry& finder, AppleDouble& out) {
  size_t start = finder.offset + kFinderInfoSize + 2;
  if (finder.length < kFinderInfoSize + 2 + kAttrHeaderSize) return Ok{};
  Cursor c(data, size);
  c.skip(start);
  if (c.u32() != kAttrMagic) return Ok{};  // Finder info only
  // Passes over 30 bytes, from the debug tag to the flags, so the sizes recorded there are not
  // compared with anything; the count follows at offset 34 of the block.
  c.skip(4 + 4 + 4 + 4 + 12 + 2);
  uint16_t count = c.u16();
  if (!c.ok()) return Error{"AppleDouble attribute header truncated"};
  size_t end = static_cast<size_t>(finder.offset) + finder.length;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t offset = c.u32();
    uint32_t length = c.u32();
    c.skip(2);
    uint8_t nameLength = c.u8();
    const ByteSpan name = c.bytes(nameLength);
    // The table must end within the Finder info entry, whereas a value, checked next, may lie
    // anywhere in the file.
    if (!c.ok() || c.position() > end)
      return Error{"AppleDouble attribute " + number(i) + " of " + number(count) +
                   " runs past the Finder info entry (ends at " + number(end) + ")"};
    if (!inside(size, offset, length))
      return Error{"AppleDouble attribute " + number(i) + " at offset " + number(offset) + " with length " +
                   number(length) + " lies outside the file of " + number(size) + " bytes"};
    // The stored length includes the closing NUL, so five bytes "user" plus NUL become "user". A
    // NUL left in the middle is refused below.
    size_t textLength = nameLength;
    while (textLength > 0 && name[textLength - 1] == '\0') --textLength;
    std::string text(reinterpret_cast<const char*>(name.data()), textLength);
    if (text.empty() || text.find('\0') != std::string::npos)
      return Error{"AppleDouble attribute " + number(i) + " has an empty or broken name"};
    // out may already hold the Finder info added by parseAppleDouble, so an attribute of that name
    // in the table is caught as a duplicate too.
    for (const auto& seen : out.attributes) {
      if (seen.first == text) return Error{"AppleDouble attribute \"" + text + "\" appears twice"};
    }
    out.attributes.emplace_back(std::move(text), Bytes(data + offset, data + offset + length));
    // Alignment counts from the start of the file: a name ending at 151 skips one byte to 152. The
    // outer modulo turns a step of 4 into 0 when the position is already aligned.
    c.skip((4 - c.position() % 4) % 4);
  }
  return Ok{};
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
// Rounds up to a multiple of four: 121 gives 124, and 120 stays 120.
size_t aligned4(size_t v) { return (v + 3) & ~size_t{3}; }

}  // namespace

Result<AppleDouble> parseAppleDouble(const uint8_t* data, size_t size) {
  auto entries = readEntries(data, size, size);
  if (!entries) return entries.failure();
  AppleDouble out;
  for (const Entry& e : *entries) {
    if (e.id == kEntryResourceFork) {
      out.resourceFork = Bytes(data + e.offset, data + e.offset + e.length);
    } else if (e.id == kEntryFinderInfo) {
      if (e.length >= kFinderInfoSize) {
        const uint8_t* info = data + e.offset;
        // Thirty-two zero bytes mean that there is no Finder info, since the slot is present in
        // the layout even when nothing was set.
        if (std::any_of(info, info + kFinderInfoSize, [](uint8_t b) { return b != 0; }))
          out.attributes.emplace_back(kFinderInfoAttribute, Bytes(info, info + kFinderInfoSize));
      }
      auto attrs = readAttributes(data, size, e, out);
      if (!attrs) return attrs.failure();
    }
  }
  return out;
}

// headerSize must cover the entry table, which is 50 bytes for two entries (26 + 2 * 12). The
// answer 0 stands both for no fork and for an empty one.
Result<uint64_t> appleDoubleResourceForkLength(const uint8_t* header, size_t headerSize, uint64_t fileSize) {
  auto entries = readEntries(header, headerSize, fileSize);
  if (!entries) return entries.failure();
  for (const Entry& e : *entries) {
    if (e.id == kEntryResourceFork) return uint64_t{e.length};
  }
  return uint64_t{0};
}

Result<Bytes> makeAppleDouble(const AppleDouble& contents) {
  Bytes finderInfo(kFinderInfoSize, 0);
  std::vector<const std::pair<std::string, Bytes>*> attrs;
  for (const auto& attr : contents.attributes) {
    // Only a value of exactly 32 bytes fits the fixed slot; any other size is kept as an ordinary
    // named attribute.
    if (attr.first == kFinderInfoAttribute && attr.second.size() == kFinderInfoSize) {
      finderInfo = attr.second;
    } else {
      // The name length is one byte and counts the closing NUL, which leaves 254 for the name.
      if (attr.first.empty() || attr.first.size() > 254)
        return Error{"attribute name \"" + attr.first + "\" does not fit"};
      attrs.push_back(&attr);
    }
  }
  const size_t entryCount = contents.resourceFork ? 2 : 1;
  // With a fork the Finder info starts at 50, the attribute header at 84 and the table at 120;
  // without one they start at 38, 72 and 108. Both tables begin on a multiple of four, as the
  // alignment steps expect.
  const size_t finderOffset = kHeaderSize + kEntrySize * entryCount;
  const size_t attrHeader = finderOffset + kFinderInfoSize + 2;
  size_t tableEnd = attrHeader + kAttrHeaderSize;
  // An attribute with a six-letter name at 120 ends at 138 (11 + 6 + 1 bytes on) and moves the end
  // of the table to 140.
  for (const auto* attr : attrs) tableEnd = aligned4(tableEnd + kAttrEntryFixedSize + attr->first.size() + 1);
  uint64_t dataLength = 0;
  for (const auto* attr : attrs) dataLength += attr->second.size();
  uint64_t finderEnd = tableEnd + dataLength;
  uint64_t total = finderEnd + (contents.resourceFork ? contents.resourceFork->size() : 0);
  // Tested before the buffer is allocated. The offsets and lengths written below are no larger
  // than total, so their casts to 32 bits lose nothing.
  if (total > std::numeric_limits<uint32_t>::max() || attrs.size() > 0xFFFF)
    return Error{"AppleDouble contents of " + number(total) + " bytes exceed the format"};

  Bytes out(static_cast<size_t>(total), 0);
  put32(out, 0, kAppleDoubleMagic);
  put32(out, 4, kAppleDoubleVersion);
  std::memcpy(out.data() + 8, "Mac OS X        ", 16);
  put16(out, 24, static_cast<uint16_t>(entryCount));
  put32(out, 26, kEntryFinderInfo);
  put32(out, 30, static_cast<uint32_t>(finderOffset));
  // The entry's length spans the attribute table and the values, and the fork starts right where
  // it ends.
  put32(out, 34, static_cast<uint32_t>(finderEnd - finderOffset));
  if (contents.resourceFork) {
    put32(out, 38, kEntryResourceFork);
    put32(out, 42, static_cast<uint32_t>(finderEnd));
    put32(out, 46, static_cast<uint32_t>(contents.resourceFork->size()));
    std::copy(contents.resourceFork->begin(), contents.resourceFork->end(),
              out.begin() + static_cast<long>(finderEnd));
  }
  std::copy(finderInfo.begin(), finderInfo.end(), out.begin() + static_cast<long>(finderOffset));
  put32(out, attrHeader, kAttrMagic);
  put32(out, attrHeader + 8, static_cast<uint32_t>(total));
  put32(out, attrHeader + 12, static_cast<uint32_t>(tableEnd));
  put32(out, attrHeader + 16, static_cast<uint32_t>(dataLength));
  put16(out, attrHeader + 34, static_cast<uint16_t>(attrs.size()));
  size_t at = attrHeader + kAttrHeaderSize;
  size_t dataAt = tableEnd;
  // Must advance exactly as the loop that computed tableEnd did; otherwise the table would run
  // into the values, which start there.
  for (const auto* attr : attrs) {
    put32(out, at, static_cast<uint32_t>(dataAt));
    put32(out, at + 4, static_cast<uint32_t>(attr->second.size()));
    // Counts the closing NUL, which the zeroed buffer already supplies behind the copied name.
    out[at + 10] = static_cast<uint8_t>(attr->first.size() + 1);
    std::memcpy(out.data() + at + kAttrEntryFixedSize, attr->first.data(), attr->first.size());
    at = aligned4(at + kAttrEntryFixedSize + attr->first.size() + 1);
    std::copy(attr->second.begin(), attr->second.end(), out.begin() + static_cast<long>(dataAt));
    dataAt += attr->second.size();
  }
  return out;
}

}  // namespace platform
