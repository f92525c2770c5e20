// The locked (user-immutable) flag of the original platform's files, kept here
// as the file system's immutable attribute: read through statx, so no open
// and no read permission are needed, and changed through FS_IOC_SETFLAGS. A
// file system without such flags holds nothing locked.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace platform {

// True when the item at the real path is locked. A missing item, a symbolic
// link (links carry no flags here) and a file system without flags answer false.
bool isLocked(const std::string& realPath);

// Sets or clears the flag. Clearing on a file system without flags succeeds;
// setting there fails. follow: act on a link's target instead of the link.
Status setLockedFlag(const std::string& realPath, bool locked, bool follow = true);

// Whether the file system holding the real path keeps the flag at all.
bool supportsLockedFlag(const std::string& realPath);

}  // namespace platform
