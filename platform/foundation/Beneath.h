// Paths resolved beneath a folder without following links. The installer
// acts with administrator rights on paths that come from the disc and from
// folders other users may write to; every path it changes is opened here,
// component by component from a trusted folder (the system root, or a
// narrower folder a step may change), refusing "..", "." and every symbolic
// link on the way. The operations then act on the opened parent folder and
// the last name (the *at calls), so a link swapped into the path after the
// check cannot redirect them.
//
// The kernel's openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does the
// walk in one call; where it is missing (ENOSYS, older kernels and some
// sandboxes) the same walk is made one component at a time with
// O_NOFOLLOW | O_DIRECTORY.
//
// Paths here are real paths (already mapped through the system root). The
// base folder itself is trusted configuration and may be reached through
// links; nothing below it may.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/UniqueFd.h"

namespace platform {

// A refusal or a failure is an Error whose code is the errno it stands for
// (ELOOP for a link on the way, EXDEV for a path outside the base, EINVAL for
// a malformed path) and whose text names the path.

// A path opened up to its last component: the folder holding it (opened
// O_PATH, reached without links) and the last name, which may or may not
// exist. `path` is the path as resolved, for messages.
struct BeneathPath {
  UniqueFd parent;
  std::string name;
  std::string path;
};

// Whether the kernel's openat2 is used (false once it answered ENOSYS, or
// after forceComponentWalk(true)); for tests of both ways.
bool beneathUsesOpenat2();
void forceComponentWalk(bool walk);

// The path's components relative to base: "" when path is base itself.
// Refuses a relative or empty path or base, "." and ".." components, and a
// path that is not base or below it (compared lexically, so "/r2" is not
// below "/r").
Result<std::string> relativeBeneath(std::string_view base, std::string_view path);

// Opens base (following links: it is trusted) as a folder.
Result<UniqueFd> openBase(const std::string& base);

// Opens the folder at `relative` below the open folder `dirfd` without
// following any link and without leaving it. "" opens dirfd itself again.
Result<UniqueFd> openFolderBeneath(int dirfd, const std::string& relative);

// Opens the parent folder of path beneath base; path must be strictly below
// base. Nothing is said about the last component.
Result<BeneathPath> resolveBeneath(const std::string& base, const std::string& path);

// The checks the privileged runner makes before it hands a path to a tool:
// path resolves beneath base with no link on the way; its last component may
// be a link only when lastMayBeLink (the tool acts on the link itself), and
// must exist when mustExist.
Status checkBeneath(const std::string& base, const std::string& path, bool lastMayBeLink, bool mustExist);

// The operations, each on a path strictly below base, never through a link.
// remove: a file, a link (the link itself) or a whole folder; a missing
// item is success. A folder's contents are walked by descriptor, so a link
// inside it is removed, never followed.
Status removeBeneath(const std::string& base, const std::string& path);
// Makes the folder and every missing folder above it (below base), each
// with the mode, whatever the process's mask.
Status makeFoldersBeneath(const std::string& base, const std::string& path, mode_t mode);
// Renames from to to, both below base; fails when to exists and replace is
// false (nothing is overwritten).
Status renameBeneath(const std::string& base, const std::string& from, const std::string& to, bool replace);
// The mode of the item itself; refused on a link (a link has no mode of its
// own here, and changing its target is what this prevents).
Status chmodBeneath(const std::string& base, const std::string& path, mode_t mode);
// Owner and group of the item itself, a link's own when it is one.
Status chownBeneath(const std::string& base, const std::string& path, uid_t owner, gid_t group);

}  // namespace platform
