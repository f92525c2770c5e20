// The file manager basics the installer asks about, on logical paths (mapped
// through the system root here). Questions about a missing item answer
// "no" / nothing; none of them throws or reports an error otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace platform {

// Follows symbolic links, as the original's fileExistsAtPath: a dangling link
// does not exist.
bool fileExists(const std::string& logical);
// The item itself, link or not.
bool itemExists(const std::string& logical);
bool isFolder(const std::string& logical);  // follows links
bool isSymbolicLink(const std::string& logical);

struct ItemAttributes {
  enum class Type { File, Folder, SymbolicLink, Other } type = Type::Other;
  uint64_t dataForkSize = 0;
  uint64_t resourceForkSize = 0;
  PlistDate modificationDate;
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool locked = false;
};

// Attributes of the item itself (of a link, not of its target).
std::optional<ItemAttributes> itemAttributes(const std::string& logical);

// The modification date of the item itself, with nanoseconds.
std::optional<PlistDate> modificationDate(const std::string& logical);

// Whether the current user may write the item (false when it is missing,
// locked or on a read-only volume).
bool isWritable(const std::string& logical);

// Free bytes for the current user on the volume holding the path (the nearest
// existing folder above it when the path itself does not exist yet).
std::optional<uint64_t> freeSpace(const std::string& logical);

}  // namespace platform
