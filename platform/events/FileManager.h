// File Manager references. An FSRef is 80 opaque bytes that travel inside
// events ('fsrf') and name one file:
//
//   0   4  magic "OFsr"
//   4   4  version 1
//   8   8  device of the file (st_dev)
//   16  8  inode of the file (st_ino)
//   24  56 zero
//
// Making a reference records the file's path in the per-user reference store
// (the events folder's "refs", one entry per device and inode), so turning it
// back into a path needs no privileges (open_by_handle_at would) and has no
// length limit beyond the system's own. Resolution fails when the file is
// gone, or when the recorded path now names another file.
// The store lives in the events folder, so references travel between the
// processes of one user, never between users.
#pragma once

#include <cstdint>
#include <string>

#include "platform/events/AEDesc.h"

namespace platform {

struct FSRef {
  uint8_t hidden[kFSRefSize] = {};
};

// path is a real path. Its folders are resolved; a final symbolic link is
// referenced itself, not followed (so a link that leads nowhere can be named).
OSErr FSPathMakeRef(const std::string& path, FSRef* ref);
// The real, absolute path of the file; fnfErr when it is gone, errFSBadFSRef
// for bytes that are no reference of ours.
OSErr FSRefMakePath(const FSRef& ref, std::string* path);

}  // namespace platform
