/*
 * Turns the tail of a ZIP file into a list of entries with checked data ranges. readZipDirectory
 * finds the end record, lets a 64-bit record replace its numbers, loads the directory in one piece
 * and walks it, comparing every listed entry with its local header. Bytes come only through the
 * caller's readAt, and no entry data is read or inflated here. The first failed check goes through
 * unusable, which drops the entries gathered so far, so a caller gets a list that passed
 * throughout or a reason.
 */
#include "tools/ditto/ZipDirectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace ditto {
namespace {

// Signatures as le reads them: the bytes 50 4b 05 06 in the file give 0x06054b50.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kTimestampExtra = 0x5455;
constexpr unsigned kUnixHost = 3;
// Larger directories are left to the sequential reader, which needs no
// copy of them in memory.
constexpr uint64_t kMaxDirectoryBytes = uint64_t{256} << 20;

// Little-endian number of n bytes, at most 8, built from the last byte down so that the host's
// byte order doesn't matter. The caller must have checked that n bytes are there.
uint64_t le(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned k = n; k-- > 0;) v = (v << 8) | p[k];
  return v;
}

// Calls each(id, data, size) for every well-formed extra field; false when
// one runs past the end.
template <typename Each>
bool extraFields(const uint8_t* p, size_t size, Each each) {
  size_t at = 0;
  // Each field is a 2-byte id, a 2-byte length and the data, so a length of 9 advances by 13. One
  // to three bytes left at the end are ignored and still count as well-formed.
  while (at + 4 <= size) {
    uint16_t id = static_cast<uint16_t>(le(p + at, 2));
    size_t length = le(p + at + 2, 2);
    if (at + 4 + length > size) return false;
    each(id, p + at + 4, length);
    at += 4 + length;
  }
  return true;
}

std::optional<ZipDirectory> unusable(std::string& why, std::string text) {
  why = std::move(text);
  return std::nullopt;
}

}  // namespace

int64_t dosTime(uint16_t date, uint16_t time) {
  std::tm t{};
  // The year counts from 1980 and tm_year from 1900: date 0x5821 gives 44 + 80 = 124, month 1 and
  // day 1, that is 1 January 2024.
  t.tm_year = ((date >> 9) & 0x7f) + 80;
  t.tm_mon = ((date >> 5) & 0x0f) - 1;
  t.tm_mday = date & 0x1f;
  t.tm_hour = (time >> 11) & 0x1f;
  t.tm_min = (time >> 5) & 0x3f;
  // Seconds are stored halved, so times from this field are always even.
  t.tm_sec = (time << 1) & 0x3e;
  // Lets mktime decide whether daylight saving time applied on that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

std::optional<ZipDirectory> readZipDirectory(const ReadAt& readAt, uint64_t archiveSize, uint64_t maxEntries,
                                             std::string& why) {
  // The end record lies in the last 64 KiB + 22 bytes; the last one found counts.
  size_t tail = static_cast<size_t>(std::min<uint64_t>(archiveSize, 65557));
  if (tail < 22) return unusable(why, "too short for a central directory");
  std::vector<uint8_t> end(tail);
  if (!readAt(archiveSize - tail, tail, end.data())) return unusable(why, "end record unreadable");
  // One past the last place a 22-byte record fits, because the loop decrements before it looks. If
  // nothing matches, the final decrement wraps at to the largest size_t, which the check below
  // relies on.
  size_t at = tail - 22 + 1;
  while (at-- > 0 && le(end.data() + at, 4) != kEndSignature) {
  }
  if (at == static_cast<size_t>(-1)) return unusable(why, "no end record");
  const uint8_t* e = end.data() + at;
  if (at + 22 + le(e + 20, 2) > tail) return unusable(why, "end record comment runs past the end");
  uint64_t disk = le(e + 4, 2), dirDisk = le(e + 6, 2), onDisk = le(e + 8, 2), count = le(e + 10, 2);
  uint64_t dirSize = le(e + 12, 4), dirOffset = le(e + 16, 4);
  // The 20-byte locator, when present, sits directly before the end record and holds the 64-bit
  // record's offset at byte 8.
  if (at >= 20 && le(e - 20, 4) == kLocator64Signature) {
    uint8_t z[56];
    uint64_t record = le(e - 20 + 8, 8);
    if (record > archiveSize || archiveSize - record < 56 || !readAt(record, 56, z) ||
        le(z, 4) != kEnd64Signature)
      return unusable(why, "64-bit end record unreadable");
    disk = le(z + 16, 4);
    dirDisk = le(z + 20, 4);
    onDisk = le(z + 24, 8);
    count = le(z + 32, 8);
    dirSize = le(z + 40, 8);
    dirOffset = le(z + 48, 8);
  }
  if (disk != 0 || dirDisk != 0 || onDisk != count) return unusable(why, "archive of several volumes");
  // Subtracting after the first comparison keeps huge 64-bit values from wrapping, as adding
  // offset and size could.
  if (dirOffset > archiveSize || dirSize > archiveSize - dirOffset)
    return unusable(why, "directory outside the file");
  if (dirSize > kMaxDirectoryBytes) return unusable(why, "directory too large to hold");
  // An entry takes at least 46 bytes, so a 100-byte directory can hold no more than 2. This bounds
  // the loop before it starts.
  if (count > dirSize / 46) return unusable(why, "directory shorter than its entry count");

  std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
  if (dirSize > 0 && !readAt(dirOffset, dir.size(), dir.data())) return unusable(why, "directory unreadable");
  ZipDirectory out;
  // Entries past maxEntries are neither kept nor checked.
  out.moreEntries = count > maxEntries;
  size_t p = 0;
  for (uint64_t i = 0; i < count && i < maxEntries; ++i) {
    if (p + 46 > dir.size() || le(&dir[p], 4) != kCentralSignature)
      return unusable(why, "damaged directory entry");
    const uint8_t* h = &dir[p];
    size_t nameLength = le(h + 28, 2), extraLength = le(h + 30, 2), commentLength = le(h + 32, 2);
    if (p + 46 + nameLength + extraLength + commentLength > dir.size())
      return unusable(why, "directory entry runs past the directory");
    ZipEntryInfo entry;
    entry.name.assign(reinterpret_cast<const char*>(h + 46), nameLength);
    uint16_t flags = static_cast<uint16_t>(le(h + 8, 2));
    entry.method = static_cast<uint16_t>(le(h + 10, 2));
    entry.crc = static_cast<uint32_t>(le(h + 16, 4));
    entry.compressedSize = le(h + 20, 4);
    entry.size = le(h + 24, 4);
    uint64_t local = le(h + 42, 4), startDisk = le(h + 34, 2);
    if ((le(h + 4, 2) >> 8) != kUnixHost) return unusable(why, "entry made on a host without Unix modes");
    if (flags & 0x0041) return unusable(why, "encrypted entry");
    if (entry.method != 0 && entry.method != 8) return unusable(why, "entry compressed by another method");
    entry.mtime = dosTime(static_cast<uint16_t>(le(h + 14, 2)), static_cast<uint16_t>(le(h + 12, 2)));
    bool zip64Ok = true;
    bool fieldsOk =
        extraFields(h + 46 + nameLength, extraLength, [&](uint16_t id, const uint8_t* d, size_t n) {
          if (id == kZip64Extra) {
            size_t k = 0;
            // The 64-bit field holds values only for those header fields set to their marker,
            // packed without gaps, so the order of the calls below matters. With size and local
            // marked but compressedSize 500, size comes from bytes 0 to 7 and local from 8 to 15.
            auto take = [&](uint64_t& field, uint64_t marker, unsigned width) {
              if (field != marker) return;
              if (k + width > n) {
                zip64Ok = false;
                return;
              }
              field = le(d + k, width);
              k += width;
            };
            take(entry.size, 0xFFFFFFFF, 8);
            take(entry.compressedSize, 0xFFFFFFFF, 8);
            take(local, 0xFFFFFFFF, 8);
            take(startDisk, 0xFFFF, 4);
          } else if (id == kTimestampExtra && n >= 5 && (d[0] & 1)) {
            // Replaces the DOS time, which depends on the local time zone.
            entry.mtime = static_cast<int64_t>(le(d + 1, 4));
          }
        });
    if (!fieldsOk || !zip64Ok) return unusable(why, "damaged extra field");
    // Checked only now because the extra field may have supplied the real disk number.
    if (startDisk != 0) return unusable(why, "archive of several volumes");
    if (entry.method == 0 && entry.compressedSize != entry.size)
      return unusable(why, "stored entry of two sizes");
    // The Unix mode is the upper half of the external attributes: 0x81A40000 gives 0100644, a
    // regular file.
    entry.mode = static_cast<uint32_t>(le(h + 38, 4) >> 16);
    if ((entry.mode & S_IFMT) == S_IFDIR) {
    } else if (!entry.name.empty() && entry.name.back() == '/') {
      // The trailing slash outweighs the recorded type, and the added execute bits keep the folder
      // searchable: 0100644 becomes 040755.
      entry.mode = (entry.mode & ~uint32_t{S_IFMT}) | S_IFDIR | 0111;
    } else if ((entry.mode & S_IFMT) == 0) {
      entry.mode |= S_IFREG;
    }

    uint8_t l[30];
    if (local > dirOffset || dirOffset - local < 30 || !readAt(local, 30, l) || le(l, 4) != kLocalSignature)
      return unusable(why, "local header missing");
    size_t localName = le(l + 26, 2), localExtra = le(l + 28, 2);
    if (le(l + 8, 2) != entry.method || (le(l + 6, 2) & 0x0041))
      return unusable(why, "local header disagrees");
    uint64_t headerEnd = local + 30 + localName + localExtra;
    // Equal lengths are also what keeps the name comparison below from reading past entry.name.
    if (localName != nameLength || headerEnd > dirOffset) return unusable(why, "local header disagrees");
    std::vector<uint8_t> rest(localName + localExtra);
    if (!rest.empty() && !readAt(local + 30, rest.size(), rest.data()))
      return unusable(why, "local header unreadable");
    if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(localName), entry.name.begin(),
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
      return unusable(why, "local header names another file");
    // The local header's timestamps are the whole ones: modification, then
    // access, each present when its flag says so.
    extraFields(rest.data() + localName, localExtra, [&](uint16_t id, const uint8_t* d, size_t n) {
      if (id != kTimestampExtra || n < 1) return;
      // Times follow the flag byte without gaps: with flags 3 access time starts at byte 5, with
      // flags 2 at byte 1.
      size_t k = 1;
      if ((d[0] & 1) && k + 4 <= n) {
        entry.mtime = static_cast<int64_t>(le(d + k, 4));
        k += 4;
      }
      if ((d[0] & 2) && k + 4 <= n) entry.atime = static_cast<int64_t>(le(d + k, 4));
    });
    entry.dataOffset = headerEnd;
    // headerEnd is at most dirOffset by the check above, so the subtraction cannot wrap.
    if (entry.compressedSize > dirOffset - headerEnd)
      return unusable(why, "entry data runs into the directory");
    out.entries.push_back(std::move(entry));
    p += 46 + nameLength + extraLength + commentLength;
  }
  return out;
}

}  // namespace ditto
