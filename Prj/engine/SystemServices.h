// What the install engine asks of the system: the tools of MITool and the
// queries of MIGetInfo, the workspace's file operations and launches, the
// current user's own file operations, the authorization and the privileged
// runner. The engine reaches all of them through this one seam so that its
// operations can be tested against recording stubs; the installer uses
// defaultSystemServices(), which forwards each call to the service that does
// the job on this platform.
//
// All paths are logical. Every call blocks the calling thread until it is
// done, except where it says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Prj/services/PrivilegedRunner.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // Authorization Services' copy-rights call, without environment.
  virtual platform::OSStatus copyRights(platform::AuthorizationRef authRef,
                                        const platform::AuthorizationRights* rights,
                                        platform::AuthorizationFlags flags) = 0;
  // The privileged runner: 0 on success.
  virtual int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authRef,
                             PrivilegedCode code) = 0;
  // The privileged extraction ("/usr/bin/ditto" "-x" "-k" "--rsrc"), which,
  // unlike the runner, answers whether the tool succeeded: an archive the
  // current user could not extract must not pass for extracted. maxBytes
  // caps it as it caps extractFile.
  virtual bool extractWithPrivileges(const std::string& archive, const std::string& folder,
                                     platform::AuthorizationRef authRef, uint64_t maxBytes) = 0;
  // The packed system version (Gestalt 'sysv'), 0x1095 for 10.9.5.
  virtual int32_t systemVersion() = 0;

  // The current user's own file operations.
  virtual bool removeItem(const std::string& path) = 0;
  virtual bool createFolder(const std::string& path, unsigned mode) = 0;

  // The workspace: one operation on several names of one folder.
  virtual bool copyFiles(const std::string& sourceFolder, const std::string& destinationFolder,
                         const std::vector<std::string>& names) = 0;
  virtual bool moveFiles(const std::string& sourceFolder, const std::string& destinationFolder,
                         const std::vector<std::string>& names) = 0;
  virtual bool recycleFiles(const std::string& folder, const std::vector<std::string>& names) = 0;

  // MITool.
  virtual void changeGroup(const std::string& path) = 0;
  virtual void changePermission(const std::string& path) = 0;
  // The text the extraction wrote to its error output; empty on success.
  // maxBytes caps the bytes it may write (0: none of ours, the tool's
  // default, the destination volume's free space).
  virtual std::string extractFile(const std::string& archive, const std::string& folder,
                                  uint64_t maxBytes) = 0;
  virtual bool isNoLock(const std::string& path) = 0;
  virtual bool isWritable(const std::string& path) = 0;
  virtual std::vector<std::string> lockItemArray(const std::string& path) = 0;
  virtual void LSRegister(const std::string& path) = 0;
  virtual void writeToColorPreferences(const std::string& fileName, platform::AuthorizationRef authRef) = 0;
  // Starts "/bin/ln" "-s" and returns without waiting for it.
  virtual void createSymbolicLink(const std::string& target, const std::string& linkPath) = 0;
  // Free bytes of the volume that holds "/Applications".
  virtual uint64_t freeSizeValue() = 0;
  // Asks the disc-lock sibling to quit; 0 once a request was delivered.
  virtual int quitHoldfast() = 0;
  virtual bool boolWithDockItem(const std::string& path) = 0;
  virtual void registerItemInDock(const std::string& path) = 0;
  virtual void removeDockIconCache() = 0;
  virtual void dockReLaunch() = 0;
  virtual void registerItemInImageCapture(const std::string& path) = 0;

  // MIGetInfo.
  // Whether an application of that name is running.
  virtual bool isAlreadyBooted(const std::string& name) = 0;
  // True when first exists and second does not, or first is newer.
  virtual bool compareModificationDate(const std::string& first, const std::string& second) = 0;

  // The workspace: the mounted local volumes ("/Volumes/X"), opening a path
  // as if double-clicked, and the notifications of launched and terminated
  // applications ("NSWorkspaceDidLaunchApplicationNotification" and
  // "NSWorkspaceDidTerminateApplicationNotification", with
  // "NSApplicationPath", "NSApplicationProcessIdentifier" and the serial-
  // number keys), delivered to the observer on the main thread. An empty
  // observer stops the observation.
  virtual std::vector<std::string> mountedVolumes() = 0;
  virtual bool openPath(const std::string& path) = 0;
  using ApplicationObserver = std::function<void(const std::string& name, const platform::PlistValue& info)>;
  virtual void setApplicationObserver(ApplicationObserver observer) = 0;
  // Ends a program openPath launched from path and that still runs, for a
  // run that stops while it waits for it: SIGTERM, then SIGKILL after a
  // grace. Nothing when there is none.
  virtual void endLaunchedProgram(const std::string& path) { (void)path; }
};

// The services of the running installer, shared by every caller.
SystemServices& defaultSystemServices();

}  // namespace ostrand
