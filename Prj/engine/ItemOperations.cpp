// The basic operations on one path: delete, recycle, unlock, open the
// permissions, make folders, copy a folder's contents, and the delete lists.
//
// The privileged runner reports only whether it could start its tool, not
// what the tool achieved, so after each privileged command that has a visible
// effect the effect itself is checked: a folder that is still missing after
// "mkdir", or a path that is still there after "rm", counts as a failure of
// the command rather than as a success nobody can see.
#include "Prj/engine/ItemOperations.h"

#include <algorithm>

#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallList.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/FileOperations.h"

namespace ostrand {

namespace {

constexpr int32_t kSystem10_5 = 0x1050;
// A Trash holding this many items of one name takes no more of it.
constexpr int kMaxTrashSuffix = 10000;
constexpr int32_t kSystem10_7 = 0x1070;

// A fix whose failure is not the step's failure: whatever it leaves locked or
// closed makes the write that follows fail, which is reported there. Logged
// here so that the cause can be found.
void logCommand(int16_t status, const char* what, const std::string& path) {
  if (status != 0) platform::logFormat(platform::LogLevel::Notice, "%s %s failed: %d", what, path, status);
}

}  // namespace

std::string ItemOperations::trashFolder() {
  return platform::appendPathComponent(platform::homeTrashFolder(), "files");
}

bool ItemOperations::allAbsolute(const PathList& list, const char* what) {
  for (const std::string& path : list) {
    if (path.empty() || path.front() != '/') {
      platform::logFormat(platform::LogLevel::Error, "%s: \"%s\" is not a path from the system root; refused",
                          what, path);
      return false;
    }
  }
  return true;
}

bool ItemOperations::obtainRights(AuthorizationRef authRef, const AuthorizationRights* rights,
                                  AuthorizationFlags flags) {
  return services_.copyRights(authRef, rights, flags) == platform::errAuthorizationSuccess;
}

bool ItemOperations::removeFile(const std::string& path, AuthorizationRef authRef,
                                const AuthorizationRights* rights, AuthorizationFlags flags) {
  if (!obtainRights(authRef, rights, flags)) return false;
  return services_.exeCommand(path, "", authRef, PrivilegedCode::Remove) == 0 && !itemExists(path);
}

bool ItemOperations::recycleFile(const std::string& path, const std::string& trash, AuthorizationRef authRef,
                                 const AuthorizationRights* rights, AuthorizationFlags flags) {
  std::string name = platform::lastPathComponent(path);
  // The home Trash takes an entry only with its record, which is written
  // (and the name so reserved) before the move.
  const bool homeTrash = trash == trashFolder();
  std::string entry = name;
  for (int n = 1; itemExists(platform::appendPathComponent(trash, entry)) ||
                  (homeTrash && !platform::reserveTrashEntry(entry, path));
       ++n) {
    if (n > kMaxTrashSuffix) return false;
    entry = name + "_" + std::to_string(n);
  }
  std::string target = platform::appendPathComponent(trash, entry);
  if (obtainRights(authRef, rights, flags) &&
      services_.exeCommand(path, target, authRef, PrivilegedCode::Move) == 0 && itemExists(target)) {
    return true;
  }
  if (homeTrash) platform::releaseTrashEntry(entry);
  return false;
}

int ItemOperations::forceRecycleFiles(const std::vector<std::string>& names, const std::string& folder,
                                      AuthorizationRef authRef, const AuthorizationRights* rights,
                                      AuthorizationFlags flags) {
  for (const std::string& name : names) {
    std::string item = platform::appendPathComponent(folder, name);
    if (!checkAndModifyLockItem(item, authRef, rights, flags)) return 1;
    if (services_.systemVersion() >= kSystem10_5 &&
        !checkAndModifyAuthorization(item, authRef, rights, flags)) {
      return 1;
    }
  }
  if (services_.recycleFiles(folder, names)) return 0;
  std::string trash = trashFolder();
  for (const std::string& name : names) {
    if (!recycleFile(platform::appendPathComponent(folder, name), trash, authRef, rights, flags)) return 2;
  }
  return 0;
}

bool ItemOperations::checkAndModifyAuthorization(const std::string& path, AuthorizationRef authRef,
                                                 const AuthorizationRights* rights,
                                                 AuthorizationFlags flags) {
  if (!services_.isNoLock(path)) {
    if (!obtainRights(authRef, rights, flags)) return false;
    logCommand(services_.exeCommand(path, "", authRef, PrivilegedCode::Unlock), "unlocking", path);
  }
  bool mayFix = !context_.launchedByDeltaflow || context_.componentMode;
  // A link has no group or mode of its own to open; fixing it would open
  // whatever it points to, with administrator rights.
  if (mayFix && !isSymbolicLinkAtPath(path) && !services_.isWritable(path)) {
    if (!obtainRights(authRef, rights, flags)) return false;
    logCommand(services_.exeCommand(path, "", authRef, PrivilegedCode::GroupAdmin),
               "giving the administrators", path);
    logCommand(services_.exeCommand(path, "", authRef, PrivilegedCode::OpenMode),
               "opening the permissions of", path);
  }
  return true;
}

bool ItemOperations::checkAndModifyLockItem(const std::string& path, AuthorizationRef authRef,
                                            const AuthorizationRights* rights, AuthorizationFlags flags) {
  for (const std::string& locked : services_.lockItemArray(path)) {
    if (!obtainRights(authRef, rights, flags)) return false;
    logCommand(services_.exeCommand(locked, "", authRef, PrivilegedCode::Unlock), "unlocking", locked);
  }
  return true;
}

bool ItemOperations::createDirectoryAtPathReflexively(const std::string& path, AuthorizationRef authRef,
                                                      const AuthorizationRights* rights,
                                                      AuthorizationFlags flags, OperationCodes* codes) {
  if (!allAbsolute({path}, "making a folder")) {
    if (codes) codes->error = RunError::MakeFolder;
    return false;
  }
  if (itemExists(path)) return true;
  std::string parent = platform::deletingLastPathComponent(path);
  if (parent != path && !createDirectoryAtPathReflexively(parent, authRef, rights, flags, codes)) {
    return false;
  }
  // Under the linux layout a folder's real place may lie below folders that
  // no logical path names ("/opt" of "/Applications"): they are made first,
  // under the names the real path gives them.
  std::string real = platform::realPath(path);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  std::string realParent = platform::logicalPath(platform::deletingLastPathComponent(real));
  if (realParent != platform::standardizePath(parent) && realParent.size() < real.size() &&
      !itemExists(realParent) &&
      !createDirectoryAtPathReflexively(realParent, authRef, rights, flags, codes)) {
    return false;
  }
  if (services_.createFolder(path, 0775)) return true;
  bool failed = false;
  if (!obtainRights(authRef, rights, flags) ||
      services_.exeCommand(path, "", authRef, PrivilegedCode::MakeFolder) != 0 || !isFolder(path)) {
    if (codes) codes->error = RunError::MakeFolder;
    failed = true;
  }
  if (!checkAndModifyAuthorization(path, authRef, rights, flags)) {
    if (codes) codes->reason = Reason::LockNotFixed;
    failed = true;
  }
  return !failed;
}

bool ItemOperations::deleteWithFallback(const std::string& path, AuthorizationRef authRef,
                                        const AuthorizationRights* rights, AuthorizationFlags flags) {
  return services_.removeItem(path) || removeFile(path, authRef, rights, flags);
}

bool ItemOperations::installNotCompressItem(const std::string& sourceFolder,
                                            const std::string& destinationFolder,
                                            const std::vector<std::string>& exclusion,
                                            const AuthorizationRights* rights, AuthorizationFlags flags) {
  std::vector<std::string> names;
  for (const std::string& name : folderContents(sourceFolder)) {
    if (name == ".DS_Store" || std::find(exclusion.begin(), exclusion.end(), name) != exclusion.end())
      continue;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string target = platform::appendPathComponent(destinationFolder, name);
    if (itemExists(target) && !deleteWithFallback(target, context_.authRef, rights, flags)) return false;
  }
  return services_.copyFiles(sourceFolder, destinationFolder, names);
}

PathList ItemOperations::getDeleteFilesBeforeInstall(const PlistValue& item) const {
  PathList paths;
  if (!mainSelected(item)) return paths;
  for (const std::string& path : stringArray(item.get("DeleteFilesBeforeInstall"))) {
    if (platform::lastPathComponent(path) == "ReadMe.rtf" && !context_.localizedReadMeName.empty()) {
      paths.push_back(platform::appendPathComponent(platform::deletingLastPathComponent(path),
                                                    context_.localizedReadMeName));
    } else {
      paths.push_back(path);
    }
  }
  return paths;
}

PathList ItemOperations::getDeleteFilesBeforeMainInstall(const PlistValue& item) const {
  if (!mainSelected(item)) return {};
  return stringArray(item.get("DeleteFilesBeforeMainInstall"));
}

bool ItemOperations::checkAndModifyAuthorizationInDelList(const PathList& list,
                                                          const AuthorizationRights* rights,
                                                          AuthorizationFlags flags, OperationCodes* codes) {
  if (services_.systemVersion() >= kSystem10_7) return true;
  for (const std::string& path : list) {
    if (!itemExists(path)) continue;
    if (!checkAndModifyAuthorization(platform::deletingLastPathComponent(path), context_.authRef, rights,
                                     flags)) {
      if (codes) codes->reason = Reason::LockNotFixed;
      return false;
    }
  }
  return true;
}

bool ItemOperations::deleteFileOrFolderInDelList(const PathList& list, const AuthorizationRights* rights,
                                                 AuthorizationFlags flags, OperationCodes* codes) {
  if (!allAbsolute(list, "the delete list")) {
    if (codes) codes->error = RunError::Delete;
    return false;
  }
  for (const std::string& path : list) {
    if (!itemExists(path)) continue;
    if (!deleteWithFallback(path, context_.authRef, rights, flags)) {
      if (codes) codes->error = RunError::Delete;
      return false;
    }
  }
  return true;
}

void ItemOperations::checkAndRegistLaunchService(const PlistValue& item) {
  for (const std::string& path : stringArray(item.get("LSRegisterApp"))) services_.LSRegister(path);
}

}  // namespace ostrand
