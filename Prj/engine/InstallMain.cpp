// An item's main files (its uncompressed folder and its archive) and the
// dispositions of installed folders.
#include <algorithm>

#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/engine/StopSignals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

constexpr const char* kColorPreferences = "com.korvid.Vistaro.ColorManagement.plist";

// True for an empty list of names, so a copy with nothing to bring over counts as complete.
bool allPresent(const std::string& folder, const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
    return itemExists(platform::appendPathComponent(folder, n));
  });
}

// Takes the list by value, so the erase works on a copy. Dropping the Finder's own file keeps it
// from counting as a clash in the destination or being named in a copy or move.
std::vector<std::string> withoutDSStore(std::vector<std::string> names) {
  std::erase(names, ".DS_Store");
  return names;
}

}  // namespace

bool ItemOperations::extractArchive(const std::string& archive, const std::string& destination,
                                    AuthorizationRef authRef, const AuthorizationRights* rights,
                                    AuthorizationFlags flags, uint64_t maxBytes) {
  // extractFile returns its error text, and an empty string means success. The text is kept
  // because it is what the user sees if the privileged attempt fails too.
  std::string output = services_.extractFile(archive, destination, maxBytes);
  if (output.empty()) return true;
  // Stopped by a signal: no second try, and nothing to tell the user.
  if (stopSignal() != 0) return false;
  if (obtainRights(authRef, rights, flags) &&
      services_.extractWithPrivileges(archive, destination, authRef, maxBytes)) {
    return true;
  }
  reportExtractionError(archive, output);
  return false;
}

void ItemOperations::reportExtractionError(const std::string& archive, const std::string& output) {
  if (context_.isACCInstall || !context_.showOutputError) return;
  PlistValue info(PlistValue::Dict{});
  info.set("message", platform::format(context_.dittoDetailFormat, platform::lastPathComponent(archive)));
  info.set("outputError", output);
  context_.showOutputError(info);
}

bool ItemOperations::installMain(const PlistValue& item, const std::string& /*xmlPath*/, PathList* deleteList,
                                 AuthorizationRef authRef, const AuthorizationRights* rights,
                                 AuthorizationFlags flags, int* result, OperationCodes* codes) {
  // An item that is not selected counts as success and leaves *result untouched. For a selected
  // one *result is set before any work, so the return value alone tells whether the installation
  // succeeded.
  if (!mainSelected(item)) return true;
  if (result) *result = kItemInstalled;
  std::string filesFolder = item.stringFor("Install Files Folder");
  std::string destination = item.stringFor("Copy Destination Folder");
  if (!createDirectoryAtPathReflexively(destination, authRef, rights, flags, codes)) return false;

  // This must be taken before anything is copied: the loop after extraction compares against it to
  // find what is new.
  std::vector<std::string> namesBefore = folderContents(destination);
  // Without a folder there is nothing uncompressed to copy: the disc root
  // itself is never taken for it.
  if (filesFolder.empty()) {
    platform::logFormat(platform::LogLevel::Notice, "%s has no \"Install Files Folder\"; nothing copied",
                        item.stringFor("ItemName"));
  } else if (!installNotCompressItem(discPathConcatenated(context_.discRoot, filesFolder), destination, {},
                                     rights, flags)) {
    if (codes) codes->error = RunError::Copy;
    return false;
  }

  if (const PlistValue* path = item.get("Path"); path && path->string()) {
    std::string description = discPathAsComponent(context_.discRoot, *path->string());
    // When no description file is at that path, the archive step is passed over without an error.
    if (isFileAtPath(description)) {
      if (!extractArchive(archivePathFor(description), destination, authRef, rights, flags,
                          extractionCapOf(description))) {
        // A stop by signal returns false without a reason, so it is not recorded as a broken
        // archive.
        if (codes && stopSignal() == 0) codes->reason = Reason::ArchiveFailed;
        return false;
      }
    }
  }

  // Entries that were there before keep their group and permissions. With A present earlier and A
  // and B now, only B is changed; an existing folder that received new files counts as old.
  for (const std::string& name : folderContents(destination)) {
    if (std::find(namesBefore.begin(), namesBefore.end(), name) != namesBefore.end()) continue;
    std::string installed = platform::appendPathComponent(destination, name);
    services_.changeGroup(installed);
    services_.changePermission(installed);
  }

  const PlistValue* moveUpper = item.get("ReadMeMoveUpper");
  if (moveUpper && moveUpper->count() > 0 && platform::isExactString(moveUpper->at(0), "Yes")) {
    std::string parent = platform::deletingLastPathComponent(destination);
    if (!checkAndModifyAuthorization(parent, authRef, rights, flags)) {
      if (codes) codes->reason = Reason::LockNotFixed;
      return false;
    }
    // The array holds "Yes" at 0 and the entry's name at 1. A missing or non-string name becomes
    // empty, which isAcceptedName refuses, so the method ends with a copy error.
    const PlistValue* nameValue = moveUpper->at(1);
    std::string name = nameValue && nameValue->string() ? *nameValue->string() : std::string();
    if (!isAcceptedName(name, "ReadMeMoveUpper") || !services_.copyFiles(destination, parent, {name})) {
      if (codes) codes->error = RunError::Copy;
      return false;
    }
    // The entry was copied up, not moved, so the original is queued for deletion by whoever
    // handles the list.
    if (deleteList) deleteList->push_back(platform::appendPathComponent(destination, name));
  }

  if (platform::isExactString(item.get("RestartAfterMainInstall"), "true") && codes) codes->restart = true;
  return true;
}

// Works through the entries in number order: find the source folder, make the destination, deal
// with clashing old files, transfer the new ones, then queue the source for deletion. The first
// failure returns at once, with earlier entries already carried out and queued.
bool ItemOperations::doDisposition(const PlistValue& item, PathList* deleteList, AuthorizationRef authRef,
                                   const AuthorizationRights* rights, AuthorizationFlags flags,
                                   const std::string& areaName, const std::string& /*langCode*/,
                                   OperationCodes* codes) {
  const PlistValue* disposition = item.get("Disposition");
  if (!mainSelected(item) || !disposition || disposition->count() == 0) return true;
  std::string copyDestination = item.stringFor("Copy Destination Folder");
  for (size_t i = 0; i < disposition->count(); ++i) {
    // A gap in the numbering is skipped here, whereas installListItems refuses the whole list.
    const PlistValue* entry = disposition->get(std::to_string(i));
    if (!entry) continue;
    std::string folderName = entry->stringFor("FolderName");
    // The folder is deleted once disposed: it must be one entry of the destination.
    if (!isAcceptedName(folderName, "FolderName")) continue;
    bool zepUrl = folderName == "ZEP URL";
    std::string s = platform::appendPathComponent(copyDestination, folderName);
    if (zepUrl) {
      // Unless zepInstall is 1, nothing is taken from this folder and it is only queued for
      // deletion.
      if (context_.zepInstall != 1) {
        if (deleteList) deleteList->push_back(s);
        continue;
      }
      const PlistValue* areas = entry->get("ZEP URL");
      std::string areaFolder = areas ? areas->stringFor(areaName) : std::string();
      // An area without an entry gives an empty name, which is refused; the folder is then neither
      // disposed nor queued.
      if (!isAcceptedName(areaFolder, "ZEP URL")) continue;
      s = platform::appendPathComponent(s, areaFolder);
    }
    std::string d = entry->stringFor("Destination");
    if (!createDirectoryAtPathReflexively(d, authRef, rights, flags, codes)) return false;
    // The destination has been created by now, even if there turns out to be no source to take
    // from.
    if (!itemExists(s)) continue;

    std::vector<std::string> names = withoutDSStore(folderContents(s));
    std::vector<std::string> old;
    // Clashes are collected before anything changes. With a and b in the source and b and c in the
    // destination, old holds just b, so c is never removed or recycled.
    for (const std::string& name : names) {
      if (itemExists(platform::appendPathComponent(d, name))) old.push_back(name);
    }
    // A value other than "Remove" or "Recycle" leaves the old files where they are for the
    // transfer to meet.
    const PlistValue* oldOperation = entry->get("OldFileOperation");
    if (platform::isExactString(oldOperation, "Remove")) {
      for (const std::string& name : old) {
        if (!deleteWithFallback(platform::appendPathComponent(d, name), authRef, rights, flags)) {
          if (codes) codes->error = RunError::Delete;
          return false;
        }
      }
    }
    if (platform::isExactString(oldOperation, "Recycle")) {
      int recycled = forceRecycleFiles(old, d, authRef, rights, flags);
      if (recycled == 1) {
        if (codes) codes->reason = Reason::LockNotFixed;
        return false;
      }
      if (recycled == 2) {
        if (codes) codes->error = RunError::Trash;
        return false;
      }
    }
    const PlistValue* newOperation = entry->get("NewFileOperation");
    if (platform::isExactString(newOperation, "Copy") && !services_.copyFiles(s, d, names)) {
      // The privileged command copies the folder's contents, so a zero status is confirmed by
      // finding each name in the destination.
      bool copied = obtainRights(authRef, rights, flags) &&
                    services_.exeCommand(s, d, authRef, PrivilegedCode::CopyContents) == 0 &&
                    allPresent(d, names);
      if (!copied) {
        if (codes) codes->error = RunError::Copy;
        return false;
      }
    }
    if (platform::isExactString(newOperation, "Move") && !services_.moveFiles(s, d, names)) {
      // The folder itself ends up inside the destination.
      bool moved = obtainRights(authRef, rights, flags) &&
                   services_.exeCommand(s, d, authRef, PrivilegedCode::Move) == 0 && !itemExists(s);
      if (!moved) {
        if (codes) codes->error = RunError::Move;
        return false;
      }
    }
    if (platform::isExactString(entry->get("WriteToColorPreferences"), "true")) {
      std::string preferences = platform::appendPathComponent("/Library/Preferences", kColorPreferences);
      // Preferences that already exist are left alone. Failing to adjust the permissions of a new
      // file is logged and does not fail the disposition.
      if (!itemExists(preferences)) {
        services_.writeToColorPreferences(kColorPreferences, context_.authRef);
        if (!checkAndModifyAuthorization(preferences, authRef, rights, flags)) {
          platform::logFormat(platform::LogLevel::Notice, "the permissions of %s were left as they are",
                              preferences);
        }
      }
    }
    // Steps back from the area's subfolder so that the whole "ZEP URL" folder is queued, including
    // areas that were not chosen: ".../ZEP URL/EU" becomes ".../ZEP URL".
    if (zepUrl) s = platform::deletingLastPathComponent(s);
    if (deleteList) deleteList->push_back(s);
  }
  return true;
}

}  // namespace ostrand
