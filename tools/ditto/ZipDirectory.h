// The central directory of a ZIP archive, read from untrusted bytes: where
// each entry's data lies, how it is stored and what it describes, so that
// the entries can be planned as a whole and inflated independently.
//
// Only what the parallel extraction can do exactly as the sequential one
// counts as usable: a single-volume archive of entries made on a Unix-like
// host (modes in the external attributes), stored or deflated, not
// encrypted, each local header agreeing with its directory entry and its
// data lying inside the file. Anything else is reported unusable with the
// reason, and the caller reads the archive from its start instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ditto {

// Reads size bytes at offset into out; false when they cannot all be read.
using ReadAt = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

struct ZipEntryInfo {
  std::string name;     // raw bytes, as the directory gives them
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t dataOffset = 0;  // the first byte of the data, past the local header
  uint32_t mode = 0;        // type and permission bits; a name ending in "/" is a folder
  int64_t mtime = 0;
  std::optional<int64_t> atime;
};

struct ZipDirectory {
  std::vector<ZipEntryInfo> entries;
  // More entries than the reader was allowed to keep: entries holds the first ones.
  bool moreEntries = false;
};

// nullopt, with why set, when the archive has no directory this reader can use.
std::optional<ZipDirectory> readZipDirectory(const ReadAt& readAt, uint64_t archiveSize, uint64_t maxEntries,
                                             std::string& why);

// The time in a DOS date and time field, in the local time zone.
int64_t dosTime(uint16_t date, uint16_t time);

}  // namespace ditto
