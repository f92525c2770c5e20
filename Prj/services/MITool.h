// MITool: the installer's operations on the surrounding system that are not
// plain file copies: Launch Services, the Dock, Image Capture, the image
// browser's colour preferences, links, group and mode fixes, locked items,
// sizes, free space, alias data, archive extraction and asking the sibling
// Holdfast to quit. Paths are logical paths.
//
// One shared instance (sharedMITool). The walks keep their working storage
// local to each call, so every operation may be called from any thread.
// Everything runs as the current user, except the fallback copy of
// writeToColorPreferences, which uses the authorization it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Prj/services/QuitEventSender.h"
#include "platform/auth/Authorization.h"
#include "platform/auth/Spawn.h"
#include "platform/foundation/FileIO.h"

inline constexpr const char* kDockDomain = "com.apple.dock";
inline constexpr const char* kDockAppsKey = "persistent-apps";
inline constexpr const char* kImageCaptureDomain = "com.apple.ImageCapture2";
inline constexpr const char* kHotPlugActionArrayKey = "HotPlugActionArray";
inline constexpr const char* kHotPlugActionPathKey = "HotPlugActionPath";
inline constexpr const char* kHoldfastBundleIdentifier = "com.korvid.Trellis.Holdfast";
inline constexpr const char* kColorPreferencesFolder = "/Library/Preferences";

class MITool {
 public:
  static MITool& sharedMITool();

  // The sender of quit events (the Apple-event layer installs its own);
  // nullptr restores the default.
  void setQuitEventSender(std::shared_ptr<QuitEventSender> sender);

  // Launch Services, Dock and Image Capture.
  void LSRegister(const std::string& path);
  bool boolWithDockItem(const std::string& path);
  void registerItemInDock(const std::string& path);
  void removeDockIconCache();
  void dockReLaunch();
  void registerItemInImageCapture(const std::string& path);

  // The image browser's colour-management dictionary, as an XML property
  // list named fileName in /Library/Preferences.
  void writeToColorPreferences(const std::string& fileName, platform::AuthorizationRef authorization);

  // Files and folders.
  void createSymbolicLink(const std::string& target, const std::string& linkPath);
  void changeGroup(const std::string& path);
  void changePermission(const std::string& path);
  // Empty when the extraction succeeded, else what went wrong: the tool's
  // error output, or, when it wrote none, how it ended. The tool's exit
  // status decides: one that was killed or ended with a non-zero status has
  // failed whatever it wrote (and one that ended with 0 has not). maxBytes
  // caps what it may write (0: its default, the free space of the
  // destination volume).
  // A stop signal (Prj/engine/StopSignals.h) ends the tool half-way; what
  // it had under its hidden names is removed and the extraction has failed.
  std::string extractFile(const std::string& archive, const std::string& folder, uint64_t maxBytes = 0);
  // How a failed tool run ended, for a report that has no text of the tool's.
  static std::string endingText(const platform::ToolRun& run);
  // Removes, anywhere below folder and never through a link, the hidden
  // files ".ditto-part-PID-N" the extraction tool with that process id
  // writes before it renames each into place (those of any process when pid
  // is not above 0): a tool that was killed has not removed its own.
  static void removeUnfinishedParts(const std::string& folder, pid_t pid);
  // The extraction tool's arguments for that, with real paths; the
  // privileged extraction runs the tool with the same ones.
  static std::vector<std::string> extractArguments(const std::string& archive, const std::string& folder,
                                                   uint64_t maxBytes);
  bool isWritable(const std::string& path);
  bool isNoLock(const std::string& path);
  std::vector<std::string> lockItemArray(const std::string& path);
  uint64_t folderSizeValue(const std::string& path);
  uint64_t freeSizeValue();
  std::optional<platform::Bytes> dataWithAliasHandle(const std::string& path);

  // Siblings: 0 after the first successful send, else the tenth send's status.
  platform::OSStatus quitHoldfast();

  // The Dock's entry text for a path, with "&", "<" and ">" escaped.
  static std::string dockEntryText(const std::string& path);
  // The colour-management dictionary.
  static std::string colorPreferencesXml();

  // A tool run whose failure the item cannot act on (its step goes on
  // either way): logged with what it was for.
  static void logToolRun(const platform::Result<platform::ToolRun>& run, const std::string& purpose);

 private:
  MITool() = default;
  std::shared_ptr<QuitEventSender> sender();

  std::mutex senderMutex_;
  std::shared_ptr<QuitEventSender> sender_;
};
