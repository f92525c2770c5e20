// The file operations the install run applies to one item: folders with the
// right permissions, deletions and moves to the Trash that fall back to
// administrator rights, unlocking and opening permissions before anything is
// replaced, copying a folder of uncompressed files, the item's main files,
// the dispositions of installed folders, the delete lists and the Launch
// Services registration.
//
// Controller owns one ItemOperations and the run calls it on the install
// thread; the pre-installation run uses the same object. Every operation
// blocks until its file operations and commands have ended. Failures are
// reported through an OperationCodes the caller owns: the error (shown as
// "erm100" with its number) and the reason (the interrupted reason for the
// main thread), which the run then notes in its channel. Nothing done before
// a failure is undone.
//
// All paths are logical (platform/foundation/SystemRoot.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Prj/engine/RunCodes.h"
#include "Prj/engine/SystemServices.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

using platform::AuthorizationFlags;
using platform::AuthorizationRef;
using platform::AuthorizationRights;
using platform::PlistValue;

// The one right of every privileged step, and the flags it is asked with
// (interaction allowed, extend rights, pre-authorize).
inline constexpr AuthorizationFlags kInstallAuthorizationFlags = 0x13;
struct AdminRights {
  platform::AuthorizationItem item{platform::kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights set{1, &item};
  AdminRights() = default;
  AdminRights(const AdminRights&) = delete;
  AdminRights& operator=(const AdminRights&) = delete;
};

// What the operations read of the installer besides their arguments.
struct OperationContext {
  std::string discRoot;             // _rootFolderPath
  std::string localizedReadMeName;  // the resource string "ReadMe.rtf"
  std::string dittoDetailFormat;    // the resource string "err_ditto_detail"
  int zepInstall = 0;               // _ZEP_INSTALL
  bool launchedByDeltaflow = false;
  bool componentMode = false;
  bool isACCInstall = false;           // a pre-installation run shows no extraction errors
  AuthorizationRef authRef = nullptr;  // _authRef, for the operations that take none
  // Shows the output-error window modally on the main thread and returns
  // once the user has closed it; info holds "message" and "outputError".
  std::function<void(const PlistValue& info)> showOutputError;
};

// The item's own lists that the run processes at the end of the item.
using PathList = std::vector<std::string>;

class ItemOperations {
 public:
  explicit ItemOperations(SystemServices& services) : services_(services) {}

  OperationContext& context() { return context_; }
  SystemServices& services() { return services_; }

  bool removeFile(const std::string& path, AuthorizationRef authRef, const AuthorizationRights* rights,
                  AuthorizationFlags flags);
  bool recycleFile(const std::string& path, const std::string& trashFolder, AuthorizationRef authRef,
                   const AuthorizationRights* rights, AuthorizationFlags flags);
  // 0 success, 1 a lock or permission could not be fixed, 2 the move to the Trash failed.
  int forceRecycleFiles(const std::vector<std::string>& names, const std::string& folder,
                        AuthorizationRef authRef, const AuthorizationRights* rights,
                        AuthorizationFlags flags);
  bool checkAndModifyAuthorization(const std::string& path, AuthorizationRef authRef,
                                   const AuthorizationRights* rights, AuthorizationFlags flags);
  bool checkAndModifyLockItem(const std::string& path, AuthorizationRef authRef,
                              const AuthorizationRights* rights, AuthorizationFlags flags);
  bool createDirectoryAtPathReflexively(const std::string& path, AuthorizationRef authRef,
                                        const AuthorizationRights* rights, AuthorizationFlags flags,
                                        OperationCodes* codes);
  bool installNotCompressItem(const std::string& sourceFolder, const std::string& destinationFolder,
                              const std::vector<std::string>& exclusion, const AuthorizationRights* rights,
                              AuthorizationFlags flags);
  bool installMain(const PlistValue& item, const std::string& xmlPath, PathList* deleteList,
                   AuthorizationRef authRef, const AuthorizationRights* rights, AuthorizationFlags flags,
                   int* result, OperationCodes* codes);
  bool doDisposition(const PlistValue& item, PathList* deleteList, AuthorizationRef authRef,
                     const AuthorizationRights* rights, AuthorizationFlags flags, const std::string& areaName,
                     const std::string& langCode, OperationCodes* codes);
  PathList getDeleteFilesBeforeInstall(const PlistValue& item) const;
  PathList getDeleteFilesBeforeMainInstall(const PlistValue& item) const;
  bool checkAndModifyAuthorizationInDelList(const PathList& list, const AuthorizationRights* rights,
                                            AuthorizationFlags flags, OperationCodes* codes);
  bool deleteFileOrFolderInDelList(const PathList& list, const AuthorizationRights* rights,
                                   AuthorizationFlags flags, OperationCodes* codes);
  void checkAndRegistLaunchService(const PlistValue& item);

  // Extracts an archive as the current user and, when that reports an error,
  // with privileges. On failure shows the command output (unless this is a
  // pre-installation run) and answers false; the caller sets reason 7.
  // maxBytes caps both extractions (0: the tool's default).
  bool extractArchive(const std::string& archive, const std::string& destination, AuthorizationRef authRef,
                      const AuthorizationRights* rights, AuthorizationFlags flags, uint64_t maxBytes = 0);
  // Shows an extraction's error output in the output-error window (not in a
  // pre-installation run) and waits until it has been closed.
  void reportExtractionError(const std::string& archive, const std::string& output);

  // Where the current user's Trash keeps what it holds: the "files" folder
  // of the freedesktop.org home Trash the workspace's recycle uses. A move
  // into it by recycleFile records the item in the Trash's "info" folder.
  static std::string trashFolder();
  // A path from the disc that the run changes must name its item from the
  // system root: a relative or empty one would act on the working folder.
  // False, with the refusal logged, when one of the list is not absolute.
  static bool allAbsolute(const PathList& list, const char* what);

 private:
  bool obtainRights(AuthorizationRef authRef, const AuthorizationRights* rights, AuthorizationFlags flags);
  // Deletes as the current user, then with removeFile.
  bool deleteWithFallback(const std::string& path, AuthorizationRef authRef,
                          const AuthorizationRights* rights, AuthorizationFlags flags);

  SystemServices& services_;
  OperationContext context_;
};

}  // namespace ostrand
