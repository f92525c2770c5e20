// The shared components of a regular item: the online-service library, the
// image library and the sub-items that an update keeps are set aside into
// folders beside the install list before the old copy is deleted, and put
// back once the new main files are in place; the online-service library and
// task and the image library are installed from their archives.
//
// Only what is there is moved: a set-aside list names the files the old copy
// really has, so an old copy without one of them still updates. A temporary
// folder is removed only once it is empty; a put-back that could not move
// everything leaves it, and the log says where the component is.
#include "Prj/engine/SharedComponents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/engine/StopSignals.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

// Filters names down to those present in folder at the time of the call, in the order given. The
// set-aside steps use it on the old copy and the put-back steps on the temporary folder, so the
// same name list serves both ways and an absent file is not treated as a failure. An empty result
// means there is nothing to move.
std::vector<std::string> existingNames(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> present;
  for (const std::string& name : names) {
    if (itemExists(platform::appendPathComponent(folder, name))) present.push_back(name);
  }
  return present;
}

// "SearchPath" joined with the parent of "ZEPLibSearchPath", and the library's name.
std::string zepLibFolder(const PlistValue& item) {
  // With "SearchPath" "/Apps/A.app" and "ZEPLibSearchPath" "Contents/Libs/z.lib" the folder is
  // "/Apps/A.app/Contents/Libs" and zepLibName gives "z.lib". Moves take a folder and names in it,
  // hence the split.
  return platform::deletingLastPathComponent(
      platform::appendPathComponent(item.stringFor("SearchPath"), item.stringFor("ZEPLibSearchPath")));
}
std::string zepLibName(const PlistValue& item) {
  return platform::lastPathComponent(item.stringFor("ZEPLibSearchPath"));
}

// path "." what "-" the UTC time, with a number when that is taken.
std::string datedNameBeside(const std::string& path, const char* what) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The format gives eight date digits, "T", six time digits and "Z", 16 characters and the
  // terminator, so 32 bytes leave room.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string base = path + "." + what + "-" + stamp;
  std::string name = base;
  // Counts from 2, since the name without a number is the first one: base, then base-2, base-3 and
  // so on. Two leftovers set aside within the same second need this.
  for (int n = 2; itemExists(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

// The path follows from the install list's path and the name alone, so the steps that set aside,
// put back and clean up after a stop reach the same folder without handing it to one another.
std::string InstallRun::temporaryFolder(const std::string& name) const {
  return besideList(session_.params._xmlPath, name);
}

// Leaves an empty folder at path or returns false with MakeFolder noted. The order matters: an
// empty leftover is deleted, whatever is still there is renamed, and then the folder is created.
// The set-aside steps call this before they move anything of the component, so a failure here
// leaves the component where it was.
bool InstallRun::makeTemporaryFolder(const std::string& path) {
  // What an earlier run journalled is back by now (RunJournal.h), so one
  // that is still there holds what nobody can say the origin of: it may be
  // all that is left of the user's component, so it is kept under a dated
  // name, never emptied into this item or deleted with it.
  // An empty one (a run killed before it moved anything in) holds nothing
  // to keep.
  if (isFolder(path) && folderContents(path).empty() && !sys_.removeItem(path)) {
    session_.channel().noteError(RunError::MakeFolder);
    return false;
  }
  // An empty folder is gone by now, so this is a filled folder or something that is not a folder
  // at all; both are kept under the dated name.
  if (itemExists(path)) {
    const std::string kept = datedNameBeside(path, "leftover");
    // Renamed beneath the root, never through a link on the way.
    if (auto moved = platform::renameBeneath(platform::systemRoot(), platform::realPath(path),
                                             platform::realPath(kept), false);
        !moved) {
      platform::logFormat(platform::LogLevel::Error, "the leftover folder %s cannot be moved aside: %s",
                          platform::realPath(path), moved.error());
      session_.channel().noteError(RunError::MakeFolder);
      return false;
    }
    platform::logFormat(platform::LogLevel::Warning,
                        "a leftover %s of an earlier run that no journal explains is kept as %s",
                        platform::realPath(path), platform::realPath(kept));
  }
  // Starting from an empty folder is what lets putBackAfterStop treat the whole contents as this
  // item's component.
  if (sys_.createFolder(path, 0775)) return true;
  session_.channel().noteError(RunError::MakeFolder);
  return false;
}

// Moves one name at a time, so a file that fails does not hold back the others. Nothing is
// returned: the caller learns the outcome from the temporary folder, which still holds whatever
// did not go home.
void InstallRun::putBackNames(const std::string& temporary, const std::string& folder,
                              const std::vector<std::string>& names, const char* what) {
  for (const std::string& name : names) {
    const std::string home = platform::appendPathComponent(folder, name);
    if (itemExists(home)) {
      // The new archive shipped what the user kept by deselecting it: the
      // user's copy is what was promised.
      if (!sys_.removeItem(home)) {
        platform::logFormat(platform::LogLevel::Error, "%s: the new %s is in the way and cannot be removed",
                            what, platform::realPath(home));
        // The kept copy has not been touched yet, so skipping this name leaves it in the temporary
        // folder for the caller to find.
        continue;
      }
      platform::logFormat(platform::LogLevel::Notice, "%s: the new copy of %s is replaced by the kept one",
                          what, platform::realPath(home));
    }
    platform::discard(
        sys_.moveFiles(temporary, folder, {name}),
        "what does not move stays in the temporary folder, which the caller keeps, logs and fails");
  }
}

// Has to run after removeTemporaryFolder, because the folder's existence is the whole test: gone
// means the put-back is complete, still there means the item is marked as stranded.
void InstallRun::failStrandedPutBack(const std::string& temporary, const char* what) {
  if (!itemExists(temporary)) return;
  // Set before the early return below, so the mark is also made when no message can be shown, as
  // in an ACC install or without a showOutputError callback.
  item_.putBackStranded = true;
  const OperationContext& context = ops_.context();
  if (context.isACCInstall || !context.showOutputError) return;
  PlistValue info(PlistValue::Dict{});
  info.set("message", platform::format(SIResource::sharedSIResource().TRMString("err_putback_detail"), what));
  info.set("outputError", platform::realPath(temporary));
  context.showOutputError(info);
}

// Never deletes a folder that still has contents. The result is not returned, so callers that must
// know ask itemExists(path) afterwards.
void InstallRun::removeTemporaryFolder(const std::string& path, const char* what) {
  if (!itemExists(path)) return;
  if (folderContents(path).empty()) {
    if (sys_.removeItem(path)) return;
    platform::logFormat(platform::LogLevel::Warning, "The empty temporary folder %s could not be removed",
                        platform::realPath(path));
    return;
  }
  platform::logFormat(platform::LogLevel::Error, "%s of %s could not be put back; it is kept in %s", what,
                      item_.name, platform::realPath(path));
}

// An empty string from extractFile means success; otherwise the string is the output shown to the
// user as "outputError". On failure the false result goes with ArchiveFailed, except after a stop
// signal, and the callers end the run.
bool InstallRun::extractComponent(const std::string& archive, const std::string& folder, uint64_t maxBytes) {
  std::string output = sys_.extractFile(archive, folder, maxBytes);
  if (output.empty()) return true;
  // Asked before anything is reported: an extraction that fails once a stop signal has arrived is
  // treated as a stop, not blamed on the archive, so no message is shown and ArchiveFailed is not
  // noted here.
  if (stopSignal() != 0) return stoppedBySignal();
  const OperationContext& context = ops_.context();
  if (!context.isACCInstall && context.showOutputError) {
    PlistValue info(PlistValue::Dict{});
    info.set("message", platform::format(context.dittoDetailFormat, platform::lastPathComponent(archive)));
    info.set("outputError", output);
    context.showOutputError(info);
  }
  session_.channel().noteReason(Reason::ArchiveFailed);
  return false;
}

// --- Setting aside ---

InstallRun::Step InstallRun::saveZEPLibTemporary() {
  // returnZEPLib opens with the same two tests. Keep them alike, or a library could be set aside
  // by one step and passed over by the other.
  if (!replacesExistingCopy(item_.dict) || !keepsZEPLib(item_.dict, session_.params._ZEP_INSTALL))
    return GoOn;
  std::string folder = zepLibFolder(item_.dict);
  std::string name = zepLibName(item_.dict);
  // Without a library in the old copy no temporary folder is made and nothing is journalled;
  // returnZEPLib then finds no name to move.
  if (!itemExists(platform::appendPathComponent(folder, name))) return GoOn;
  std::string temporary = temporaryFolder(kZEPLibFolderName);
  if (!makeTemporaryFolder(temporary)) return EndRun;
  if (!ops_.checkAndModifyAuthorization(folder, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  // The journal entry comes before the move. If the process is killed part-way, the entry already
  // tells which folder the files came from; without it the next run would find a leftover that no
  // journal explains.
  if (!journal_.noteAside({"The online-service library", folder, {name}, temporary})) {
    session_.channel().noteError(RunError::Move);
    return EndRun;
  }
  // Also set before the move, because moveFiles may fail after moving something, and
  // putBackAfterStop looks at this flag to decide whether there is anything to bring home.
  item_.zepLibAside = true;
  if (!sys_.moveFiles(folder, temporary, {name})) {
    session_.channel().noteError(RunError::Move);
    return EndRun;
  }
  return GoOn;
}

InstallRun::Step InstallRun::saveRIXTemporary() {
  if (!replacesExistingCopy(item_.dict) || !keepsRIX(item_.dict)) return GoOn;
  std::vector<std::string> entries = stringArray(key("arrayWithDeleteRIX"));
  // With no entries to delete there is no old image library to rescue, so the step ends before any
  // folder or lock is touched.
  if (entries.empty()) return GoOn;
  RIXFiles files = rixFilesToKeep(item_.dict);
  if (!itemExists(files.folder)) return GoOn;
  if (!ops_.checkAndModifyAuthorization(files.folder, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  // The locks are fixed on the existing entries themselves, in addition to their folder. An entry
  // that is missing is passed over and does not end the run.
  for (const std::string& entry : entries) {
    if (itemExists(entry) && !ops_.checkAndModifyLockItem(entry, _authRef, &rights_.set, flags_)) {
      session_.channel().noteReason(Reason::LockNotFixed);
      return EndRun;
    }
  }
  // Kept in item_ because returnRIX copies exactly these names into the bundles. The other
  // put-back steps work their names out again from the temporary folder.
  item_.rixNames = existingNames(files.folder, files.names);
  if (item_.rixNames.empty()) return GoOn;
  std::string temporary = temporaryFolder(kRIXFolderName);
  if (!makeTemporaryFolder(temporary)) return EndRun;
  if (!journal_.noteAside({"The image library", files.folder, item_.rixNames, temporary})) {
    session_.channel().noteError(RunError::Move);
    return EndRun;
  }
  // As with the library: journal first, then the flag, then the move, so that a move that fails
  // half-way can still be undone.
  item_.rixAside = true;
  if (!sys_.moveFiles(files.folder, temporary, item_.rixNames)) {
    session_.channel().noteError(RunError::Move);
    return EndRun;
  }
  return GoOn;
}

InstallRun::Step InstallRun::saveSubItemsTemporary() {
  if (!replacesExistingCopy(item_.dict)) return GoOn;
  // Handles the sub-items one after another, each with its own temporary folder named after its
  // index, "SubItems0" for the first. Files of the same name from two sub-items therefore do not
  // meet, and the index is enough to find the way back.
  for (size_t i = 0; i < consideredSubItemCount(item_.dict); ++i) {
    if (!keepsSubItem(item_.dict, i, session_.params._areaName, session_.params._ZEP_INSTALL,
                      session_.params._rootFolderPath))
      continue;
    SubItemParts parts = subItemParts(item_.dict, i, session_.params._rootFolderPath);
    // The resolved path decides whether the sub-item is there. If it is missing, the sub-item is
    // skipped without looking at its other names.
    if (!itemExists(parts.path)) continue;
    std::vector<std::string> names = existingNames(parts.folder, parts.names);
    if (names.empty()) continue;
    std::string temporary = temporaryFolder(subItemsFolderName(i));
    if (!makeTemporaryFolder(temporary)) return EndRun;
    if (!ops_.checkAndModifyAuthorization(parts.folder, _authRef, &rights_.set, flags_)) {
      session_.channel().noteReason(Reason::LockNotFixed);
      return EndRun;
    }
    if (!journal_.noteAside({"A sub-item", parts.folder, names, temporary})) {
      session_.channel().noteError(RunError::Move);
      return EndRun;
    }
    // The index is noted before the move, so a sub-item moved in part is among those
    // putBackAfterStop handles. Earlier sub-items stay in the list when a later one ends the run.
    item_.subItemsAside.push_back(i);
    if (!sys_.moveFiles(parts.folder, temporary, names)) {
      session_.channel().noteError(RunError::Move);
      return EndRun;
    }
  }
  return GoOn;
}

// --- Installing from the archives ---

InstallRun::Step InstallRun::installZEPLib() {
  // The item and the run must both ask for the library. The archive is then unpacked into a folder
  // of its own, from which the plug-ins and the library are copied to their separate places.
  if (!platform::isExactString(key("numberWithZEPLibInstall"), "1") || session_.params._ZEP_INSTALL != 1)
    return GoOn;
  item_.result = 1;
  std::string description =
      discPathAsComponent(session_.params._rootFolderPath, item_.dict.stringFor("ZEPLib"));
  std::string archive = archivePathFor(description);
  std::string unpackName = platform::deletingPathExtension(platform::lastPathComponent(archive));
  std::string copyDestination = item_.dict.stringFor("Copy Destination Folder");
  // The name is checked before it is joined to the destination, since the resulting path is
  // created here and later deleted. For an archive named "Lib.dat" it is "Lib".
  if (!isPlainName(unpackName)) {
    session_.channel().noteError(RunError::MakeFolder);
    return EndRun;
  }
  std::string unpack = platform::appendPathComponent(copyDestination, unpackName);
  if (!ops_.checkAndModifyAuthorization(copyDestination, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  if (!isFolder(unpack) && !sys_.createFolder(unpack, 0775)) {
    session_.channel().noteError(RunError::MakeFolder);
    return EndRun;
  }
  // Removed at the end of the item, and by removeUnpackFolder when a later
  // step fails.
  item_.deleteList.push_back(unpack);
  item_.unpackFolder = unpack;
  // The folder is already registered for removal at this point, so a half-filled one is covered
  // when the extraction fails.
  if (!extractComponent(archive, unpack, extractionCapOf(description))) return EndRun;
  sys_.changeGroup(unpack);
  sys_.changePermission(unpack);

  std::string plugIns = item_.dict.stringFor("Internet Plug-Ins Folder");
  if (!ops_.checkAndModifyAuthorization(plugIns, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  // Old plug-ins are recycled before the new ones are copied in. Names that are not plain are
  // dropped, so the list cannot point out of the plug-ins folder, and names that are not there are
  // left out of the request.
  if (const PlistValue* recycle = key("RecyclePluginsArray")) {
    std::vector<std::string> names;
    for (const std::string& name : stringArray(recycle)) {
      if (isPlainName(name)) names.push_back(name);
    }
    names = existingNames(plugIns, names);
    if (!names.empty()) {
      // 0 lets the step go on. 1 is reported as a lock that could not be fixed and 2 as a trash
      // error; a nonzero result ends the run before new plug-ins are copied.
      int recycled = ops_.forceRecycleFiles(names, plugIns, _authRef, &rights_.set, flags_);
      if (recycled == 1) session_.channel().noteReason(Reason::LockNotFixed);
      if (recycled == 2) session_.channel().noteError(RunError::Trash);
      if (recycled != 0) return EndRun;
    }
  }
  // Picks top-level entries whose extension is exactly "plugin", so "A.plugin" is copied and
  // "A.txt" is not. An archive without plug-ins is no error.
  std::vector<std::string> plugins;
  for (const std::string& name : folderContents(unpack)) {
    if (platform::pathExtension(name) == "plugin") plugins.push_back(name);
  }
  if (!plugins.empty() && !sys_.copyFiles(unpack, plugIns, plugins)) {
    session_.channel().noteError(RunError::Copy);
    return EndRun;
  }

  std::string library = zepLibName(item_.dict);
  // A library path that does not stay inside is not followed: the step goes on with the plug-ins
  // in place and copies no library.
  if (!staysInside(item_.dict.stringFor("ZEPLibSearchPath"))) return GoOn;
  std::string folder = zepLibFolder(item_.dict);
  if (!ops_.checkAndModifyAuthorization(folder, _authRef, &rights_.set, flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  if (!sys_.copyFiles(unpack, folder, {library})) {
    session_.channel().noteError(RunError::Copy);
    return EndRun;
  }
  return GoOn;
}

// The folder a component goes into, made (mode 0775) when missing, with its
// lock and rights fixed; false with the run's reason or error set.
bool InstallRun::writableFolder(const std::string& folder) {
  if (itemExists(folder)) {
    if (ops_.checkAndModifyAuthorization(folder, _authRef, &rights_.set, flags_)) return true;
    session_.channel().noteReason(Reason::LockNotFixed);
    return false;
  }
  // Creating the folder writes into its parent, so here it is the parent whose lock and rights
  // have to be fixed first.
  if (!ops_.checkAndModifyAuthorization(platform::deletingLastPathComponent(folder), _authRef, &rights_.set,
                                        flags_)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return false;
  }
  if (!sys_.createFolder(folder, 0775)) {
    session_.channel().noteError(RunError::MakeFolder);
    return false;
  }
  return true;
}

InstallRun::Step InstallRun::installZEPTask() {
  if (!platform::isExactString(key("numberWithZEPTaskInstall"), "1")) return GoOn;
  item_.result = 1;
  std::string description =
      discPathAsComponent(session_.params._rootFolderPath, item_.dict.stringFor("ZEPTask"));
  std::string archive = archivePathFor(description);
  std::string taskPath = item_.dict.stringFor("ZEPTaskSearchPath");
  std::string target = item_.dict.stringFor("Copy Destination Folder");
  // With "ZEPTaskSearchPath" "Tasks/t.task" and destination "/D" the target is "/D/Tasks". If the
  // parent part does not stay inside, the destination folder itself is the target.
  if (std::string parent = platform::deletingLastPathComponent(taskPath); staysInside(parent))
    target = platform::appendPathComponent(target, parent);
  if (!writableFolder(target)) return EndRun;
  // Unpacks straight into the target. No unpacking folder is involved, so removeUnpackFolder has
  // nothing to undo for this step.
  if (!extractComponent(archive, target, extractionCapOf(description))) return EndRun;
  sys_.changeGroup(target);
  sys_.changePermission(target);
  return GoOn;
}

InstallRun::Step InstallRun::installRIX() {
  if (!platform::isExactString(key("numberWithRIXInstall"), "1")) return GoOn;
  item_.result = 1;
  std::string folder = discPathConcatenated(session_.params._rootFolderPath, item_.dict.stringFor("RIX"));
  // The folder's own name is also the base name of its files: "/disc/R" is expected to hold the
  // archive "R.dat" and its description "R.plist".
  std::string name = platform::lastPathComponent(folder);
  std::string archive = platform::appendPathComponent(folder, name + ".dat");
  uint64_t cap = extractionCapOf(platform::appendPathComponent(folder, name + ".plist"));
  std::string inBundle = item_.dict.stringFor("RIXSearchPath");
  // The archive is unpacked afresh for each bundle listed, so a failure ends the run with the
  // earlier bundles already done. An empty list unpacks nothing.
  for (const std::string& bundle : stringArray(key("NeedRIXBundle"))) {
    // Plain concatenation, with no separator added: "/Apps/A.app" and "/Contents/R" give
    // "/Apps/A.app/Contents/R", so the slash has to come from the values. returnRIX builds its
    // targets the same way.
    std::string target = bundle + inBundle;
    if (!makeFolder(target)) {
      return EndRun;
    }
    if (!extractComponent(archive, target, cap)) return EndRun;
    sys_.changeGroup(target);
    sys_.changePermission(target);
  }
  return GoOn;
}

// --- Putting back ---

InstallRun::Step InstallRun::returnZEPLib() {
  if (!replacesExistingCopy(item_.dict) || !keepsZEPLib(item_.dict, session_.params._ZEP_INSTALL))
    return GoOn;
  std::string folder = zepLibFolder(item_.dict);
  // The library's folder may have gone with the old copy, and the new main files need not contain
  // it, so it is made again when missing.
  if (!writableFolder(folder)) return EndRun;
  std::string temporary = temporaryFolder(kZEPLibFolderName);
  std::vector<std::string> names = existingNames(temporary, {zepLibName(item_.dict)});
  // What does not move stays in the temporary folder, which
  // removeTemporaryFolder then keeps and logs, and the item fails.
  putBackNames(temporary, folder, names, "The online-service library");
  removeTemporaryFolder(temporary, "The online-service library");
  failStrandedPutBack(temporary, "The online-service library");
  // The flag drops and the journal entry is closed only when the folder is gone. Otherwise both
  // stay, so the library can still be traced and putBackAfterStop can try once more if the run
  // stops later.
  item_.zepLibAside = itemExists(temporary);
  if (!item_.zepLibAside) journal_.notePutBack(temporary);
  // The run goes on even when something was stranded; item_.putBackStranded carries that failure.
  return GoOn;
}

InstallRun::Step InstallRun::returnSubItems() {
  if (!replacesExistingCopy(item_.dict)) return GoOn;
  // Goes through the same indexes and tests as saveSubItemsTemporary, and the folder name is built
  // from the same index, so each sub-item meets its own files again.
  for (size_t i = 0; i < consideredSubItemCount(item_.dict); ++i) {
    if (!keepsSubItem(item_.dict, i, session_.params._areaName, session_.params._ZEP_INSTALL,
                      session_.params._rootFolderPath))
      continue;
    SubItemParts parts = subItemParts(item_.dict, i, session_.params._rootFolderPath);
    if (!makeFolder(parts.folder)) {
      return EndRun;
    }
    std::string temporary = temporaryFolder(subItemsFolderName(i));
    std::vector<std::string> names = existingNames(temporary, parts.names);
    // As above: what does not move is kept and logged.
    putBackNames(temporary, parts.folder, names, "A sub-item");
    removeTemporaryFolder(temporary, "A sub-item");
    failStrandedPutBack(temporary, "A sub-item");
    // Settled for each sub-item separately: one that is stranded keeps its index and journal entry
    // while the others are closed.
    if (!itemExists(temporary)) {
      std::erase(item_.subItemsAside, i);
      journal_.notePutBack(temporary);
    }
  }
  return GoOn;
}

InstallRun::Step InstallRun::returnRIX() {
  if (!replacesExistingCopy(item_.dict) || !keepsRIX(item_.dict)) return GoOn;
  std::string temporary = temporaryFolder(kRIXFolderName);
  std::string inBundle = item_.dict.stringFor("RIXSearchPath");
  for (const std::string& bundle : stringArray(key("NeedRIXBundle"))) {
    std::string target = bundle + inBundle;
    if (!makeFolder(target)) {
      return EndRun;
    }
    // Copied and not moved, because several bundles may need the same files. The temporary folder
    // stays complete until the last bundle has its copy, so when one copy fails the whole library
    // is still there for putBackAfterStop.
    if (!item_.rixNames.empty() && !sys_.copyFiles(temporary, target, item_.rixNames)) {
      session_.channel().noteError(RunError::Copy);
      return EndRun;
    }
  }
  // Copied into every bundle that needs it; with none listed nothing needs it.
  if (itemExists(temporary) && !sys_.removeItem(temporary)) {
    platform::logFormat(platform::LogLevel::Warning, "The temporary folder %s could not be removed",
                        platform::realPath(temporary));
  }
  // Cleared even if the folder could not be deleted: the bundles have their copies, so a later
  // stop must not move the files again. The journal entry below still waits for the folder to be
  // gone.
  item_.rixAside = false;
  if (!itemExists(temporary)) journal_.notePutBack(temporary);
  return GoOn;
}

// --- A run that stops ---

void InstallRun::putBackAfterStop() {
  // The run's own codes stay as they are: they say why it stopped.
  OperationCodes ignored;
  // Takes the names from the temporary folder itself, not from the item, since the stop may have
  // come in the middle of a move. The destination is made first because it may have been deleted
  // with the old copy; if that fails, nothing is moved and the folder is kept.
  auto putBack = [&](const std::string& temporary, const std::string& folder, const char* what) {
    std::vector<std::string> names = folderContents(temporary);
    if (!names.empty() &&
        ops_.createDirectoryAtPathReflexively(folder, _authRef, &rights_.set, flags_, &ignored)) {
      // What does not move is kept and logged by removeTemporaryFolder.
      putBackNames(temporary, folder, names, what);
    }
    removeTemporaryFolder(temporary, what);
    if (!itemExists(temporary)) journal_.notePutBack(temporary);
  };
  if (item_.zepLibAside)
    putBack(temporaryFolder(kZEPLibFolderName), zepLibFolder(item_.dict), "The online-service library");
  // After a stop the image library goes back to the folder it was taken from, not into the bundles
  // that returnRIX would fill.
  if (item_.rixAside)
    putBack(temporaryFolder(kRIXFolderName), rixFilesToKeep(item_.dict).folder, "The image library");
  for (size_t i : item_.subItemsAside) {
    putBack(temporaryFolder(subItemsFolderName(i)),
            subItemParts(item_.dict, i, session_.params._rootFolderPath).folder, "A sub-item");
  }
  // Cleared whatever the outcome, so a second call does nothing. What could not be moved is still
  // known from the log and from its open journal entry.
  item_.zepLibAside = false;
  item_.rixAside = false;
  item_.subItemsAside.clear();
}

// The field is emptied before anything else, so the folder is tried once and a later call returns
// at once. A failed removal is logged and does not change the run's result.
void InstallRun::removeUnpackFolder() {
  const std::string unpack = std::exchange(item_.unpackFolder, std::string());
  if (unpack.empty() || !itemExists(unpack)) return;
  if (!sys_.removeItem(unpack))
    platform::logFormat(platform::LogLevel::Warning, "the unpacking folder %s could not be removed",
                        platform::realPath(unpack));
}

}  // namespace ostrand
