// Replacing a record file whole, so that it is never lost or left half
// written, whatever happens mid-write: the new content goes to a fresh file
// in the destination folder, reaches the disk, and is renamed over the old
// one. Until the rename the old file stays complete in place; after it the
// new one is complete. A reader never sees a mixture, an empty file or no
// file.
//
// With the process's own rights: mkstemp in the destination folder, write,
// fchmod 0775, fsync, rename, fsync of the folder. When the folder does not
// let us do that and an authorization is given, the same through the
// privileged runner: our own temporary file is copied to a fresh name inside
// the destination folder ("/bin/cp" "-f") and renamed over the old file
// ("/bin/mv" "-f", one rename within the folder); since the runner does not
// report the tools' outcome, the file in place is read back and compared.
//
// All paths are logical. Threads: any; nothing is shared.
#pragma once

#include <string>

#include "platform/auth/Authorization.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace ostrand {

class SystemServices;

struct RecordWrite {
  // Nothing of the privileged path without one.
  platform::AuthorizationRef authRef = nullptr;
  // Where the privileged runner comes from; the installer's own by default.
  SystemServices* services = nullptr;
};

// The error names the path and the step that failed.
platform::Status replaceRecordFile(const std::string& logicalPath, const platform::Bytes& bytes,
                                   const RecordWrite& how = {});
// Only the privileged way (the fallback of replaceRecordFile).
platform::Status replaceRecordFileWithPrivileges(const std::string& logicalPath, const platform::Bytes& bytes,
                                                 const RecordWrite& how);

// Keeps the bytes of a record that cannot be read beside it under a new name
// (".unreadable-" and the UTC time), so that replacing it loses nothing; the
// new logical path, or the error.
platform::Result<std::string> keepBesideAsUnreadable(const std::string& logicalPath,
                                                     const RecordWrite& how = {});

// Removes the unfinished ".<name>.XXXXXX" files (mkstemp's six letters, or
// the twelve of freshNameBeside) that killed writers of this record left in
// its folder. Only while this process holds the records' lock
// (RecordsLock.h): another writer's file may be in flight otherwise.
// replaceRecordFile does it before each write; the number removed.
int removeRecordLeftovers(const std::string& logicalPath, const RecordWrite& how = {});

// The logical folder of the process's own temporary files ("/tmp" of the
// system root), which the privileged tools can name like any other path.
std::string processTemporaryFolder();

// A fresh name beside path: ".<name>.<12 random letters>".
std::string freshNameBeside(const std::string& path);

}  // namespace ostrand
