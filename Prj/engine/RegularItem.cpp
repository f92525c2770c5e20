// A regular item: clear the way, install the main files and components in
// their fixed order, register, ask about leftovers, run the item's program,
// delete what the item leaves behind and collect its records.
#include <filesystem>

#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/progress/Progress.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

constexpr const char* kInstallerCopies = "/Library/Application Support/Korvid_Inc_IC/Trellis/";
// The version digits are read as hex, so 10.3.9 is 0x1039 and compares as older.
constexpr int32_t kSystem10_4 = 0x1040;

// The entry is a list: "Yes" first, then the read-me's name, which the caller takes from index 1.
bool readMeMovesUp(const PlistValue* moveUpper) {
  return moveUpper && moveUpper->count() > 0 && platform::isExactString(moveUpper->at(0), "Yes");
}

}  // namespace

// Runs the steps in an order they depend on: old files go before new ones arrive, leftovers are
// asked about before the final deletion, and the records come last because they depend on the
// item's result. The first step that does not answer GoOn ends the method, so no record is made
// for an item that stopped halfway.
InstallRun::Step InstallRun::installRegular() {
  // 1. Applications that must not be running.
  for (const std::string& name : stringArray(key("QuitAppBeforeInstall"))) {
    // The first answer only means "look again": the loop goes on until the application is no
    // longer running. Any other answer cancels.
    while (sys_.isAlreadyBooted(name)) {
      InterruptionTexts texts;
      texts.runningApp = name;
      if (interruptAndWait(Reason::AppRunning, std::move(texts)) != Answer::First) return cancelled();
    }
  }
  // 2-6. What the installation replaces.
  if (!buildDeleteAndRecycleLists() || !clearTheWay()) return EndRun;
  // 7.
  Progress::sharedProgress().initializeProgressValue();
  // Progress stays enabled through the parts, the links, the registration and the questions about
  // leftovers, so its values are reset before this.
  session_.flags().setCanSetProgress(true);
  pause(0.25);
  // 8, 9. The parts in their order; old links on systems before 10.4.
  if (!installParts()) return EndRun;
  if (sys_.systemVersion() < kSystem10_4) {
    if (const PlistValue* links = key("Symboliclink"); links && links->array()) {
      for (const PlistValue& pair : *links->array()) {
        std::vector<std::string> paths = stringArray(&pair);
        // A pair is the link's target followed by the link's own path; an entry without exactly
        // two strings is passed over.
        if (paths.size() != 2) continue;
        // An old link is replaced; when there is none, nothing is removed.
        if (itemExists(paths[1]) && !sys_.removeItem(paths[1])) {
          platform::logFormat(platform::LogLevel::Warning, "the old link %s could not be removed", paths[1]);
        }
        sys_.createSymbolicLink(paths[0], paths[1]);
      }
    }
  }
  // 10-12.
  registerItem();
  // 13, 14.
  if (!askAboutLeftovers()) return EndRun;
  pause(0.5);
  // Progress is disabled before the destination watch is released, and the indicator is corrected
  // on the main thread only after both.
  session_.flags().setCanSetProgress(false);
  Progress::sharedProgress().releaseDestinationWatch();
  pause(0.25);
  onMain([this] { windows_.correctItemIndicator(); });
  pause(0.5);
  // 15-18.
  if (!launchAfterInstall() || !deleteAtEndOfItem()) return EndRun;
  // 19. The installer log.
  if (item_.result != kItemNothingInstalled) {
    // This only updates the records held in memory and marks them for export; exportInstallerLog
    // writes them out.
    setupLogArray();
    export_ = true;
  }
  // 20-22.
  if (!keepInstallerCopy()) return EndRun;
  const PlistValue* support = key("SupportApp");
  // "0" counts as well as "1": the update entry is also made when the main application was left
  // out, but not when the selection is missing or holds something else.
  bool selectionKnown = platform::isExactString(key("numberWithMainAppInstall"), "1") ||
                        platform::isExactString(key("numberWithMainAppInstall"), "0");
  if (support && platform::truthValue(support->get("SupportAutoUpdate")) && item_.result <= 2 &&
      selectionKnown) {
    setAULog();
    session_.results._AUSaveFlag = true;
  }
  recordRegionForOnlineService();
  // 23.
  if (item_.result == kItemInstalled && platform::isExactString(key("appExistsAtPath"), "true"))
    item_.result = kItemInstalledOver;
  // Never "Updated" with the user's component left in a temporary folder.
  if (item_.putBackStranded) item_.result = kItemFailed;
  return GoOn;
}

// Only collects paths; clearTheWay acts on them. Names that are joined to a folder here must first
// pass isPlainName or staysInside, so that they cannot lead out of that folder. Complete paths
// from the item's own lists are added as they are and checked in clearTheWay.
InstallRun::Step InstallRun::buildDeleteAndRecycleLists() {
  PathList& del = item_.deleteList;
  PathList& recycle = item_.recycleList;
  const std::string copyDestination = item_.dict.stringFor("Copy Destination Folder");
  // 1. The online-service library and its unpacking folder.
  if (platform::isExactString(key("numberWithZEPLibInstall"), "1") && session_.params._ZEP_INSTALL == 1) {
    std::string inApp = item_.dict.stringFor("ZEPLibSearchPath");
    if (staysInside(inApp)) del.push_back(platform::appendPathComponent(item_.searchPath, inApp));
    // The unpacking folder is named after the archive: "Libs/A.zip" gives "A" inside the copy
    // destination.
    std::string base =
        platform::deletingPathExtension(platform::lastPathComponent(item_.dict.stringFor("ZEPLib")));
    if (isPlainName(base)) del.push_back(platform::appendPathComponent(copyDestination, base));
  }
  // 2. The online-service task.
  std::string task = item_.dict.stringFor("ZEPTaskSearchPath");
  if (platform::isExactString(key("numberWithZEPTaskInstall"), "1") && staysInside(task)) {
    // The task lies beside the item, not in it: for a search path "/Applications/A.app" and a task
    // "T" the old copy is "/Applications/T".
    del.push_back(platform::appendPathComponent(platform::deletingLastPathComponent(item_.searchPath), task));
  }
  // 3. Old copies of the sub-items installed now.
  const PlistValue::Array& subItems = subItemsOf(item_.dict);
  for (size_t i = 0; i < subItems.size(); ++i) {
    // Only sub-items that this run installs are cleared; the old copy of one left out stays where
    // it is.
    if (!isSubItemInstalled(item_.dict, i, session_.params._areaName, session_.params._ZEP_INSTALL,
                            session_.params._rootFolderPath))
      continue;
    const PlistValue& sub = subItems[i];
    std::vector<std::string> files = individualFileNames(item_.dict, i);
    std::string resolved = resolvedSubItemPath(sub, item_.searchPath, !files.empty());
    PathList old;
    // What counts as the old copy depends on how the sub-item is delivered. Individual files are
    // looked for by name inside the resolved folder. A single-entry archive replaces the resolved
    // path itself. For other archives each top-level entry is a neighbour of that path:
    // "/Applications/X/A.app" with the entries "A.app" and "B" gives "/Applications/X/A.app" and
    // "/Applications/X/B".
    if (!files.empty()) {
      for (const std::string& f : files) {
        if (isPlainName(f)) old.push_back(platform::appendPathComponent(resolved, f));
      }
    } else {
      ItemDescription description =
          readItemDescription(discPathAsComponent(session_.params._rootFolderPath, sub.stringFor("SubItem")));
      if (description.singleEntry()) {
        old.push_back(resolved);
      } else {
        for (const std::string& n : description.compressedItems) {
          if (isPlainName(n))
            old.push_back(platform::appendPathComponent(platform::deletingLastPathComponent(resolved), n));
        }
      }
    }
    // The sub-item's own "Recycle" decides for all of its old files whether they go to the Trash
    // or are deleted.
    PathList& target = platform::truthValue(sub.get("Recycle")) ? recycle : del;
    target.insert(target.end(), old.begin(), old.end());
  }
  // 4-7. The lists of the item.
  if (mainSelected()) {
    for (const std::string& p : stringArray(key("RecycleFilesBeforeInstall"))) recycle.push_back(p);
  }
  for (const std::string& p : ops_.getDeleteFilesBeforeInstall(item_.dict)) del.push_back(p);
  for (const std::string& p : ops_.getDeleteFilesBeforeMainInstall(item_.dict)) del.push_back(p);
  // This list serves a run that installs the RIX part without the main application.
  if (!mainSelected() && platform::isExactString(key("numberWithRIXInstall"), "1")) {
    for (const std::string& p : stringArray(key("arrayWithDeleteRIX"))) del.push_back(p);
  }
  const PlistValue* moveUpper = key("ReadMeMoveUpper");
  if (mainSelected() && readMeMovesUp(moveUpper)) {
    const PlistValue* name = moveUpper->at(1);
    if (name && name->string() && isPlainName(*name->string()))
      del.push_back(platform::appendPathComponent(copyDestination, *name->string()));
  }
  return GoOn;
}

// Removes what buildDeleteAndRecycleLists collected. Both lists are checked in full and the
// permissions are opened before anything is set aside or deleted, so a bad path or a lock that
// cannot be opened stops the item with its old files still in place. Setting the shared components
// aside has to come before the deletion, because they may lie inside a folder that goes.
InstallRun::Step InstallRun::clearTheWay() {
  if (!ItemOperations::allAbsolute(item_.recycleList, "the recycle list") ||
      !ItemOperations::allAbsolute(item_.deleteList, "the delete list")) {
    session_.channel().noteError(RunError::Delete);
    return EndRun;
  }
  // 3. Open the folders of what goes.
  OperationCodes codes;
  if (!item_.deleteList.empty() &&
      !noted(ops_.checkAndModifyAuthorizationInDelList(item_.deleteList, &rights_.set, flags_, &codes),
             codes)) {
    session_.channel().noteReason(Reason::LockNotFixed);
    return EndRun;
  }
  // Moving an item changes the folder that holds it, so it is the parent whose permissions are
  // opened.
  for (const std::string& p : item_.recycleList) {
    if (itemExists(p) && !ops_.checkAndModifyAuthorization(platform::deletingLastPathComponent(p), _authRef,
                                                           &rights_.set, flags_)) {
      session_.channel().noteReason(Reason::LockNotFixed);
      return EndRun;
    }
  }
  // 4. Set aside the shared components the installation would destroy.
  if (!saveZEPLibTemporary()) return EndRun;
  item_.rixNames.clear();
  if (!saveRIXTemporary() || !saveSubItemsTemporary()) return EndRun;
  // 5, 6.
  if (!item_.deleteList.empty() &&
      !noted(ops_.deleteFileOrFolderInDelList(item_.deleteList, &rights_.set, flags_, &codes), codes)) {
    session_.channel().noteError(RunError::Delete);
    return EndRun;
  }
  // The list is emptied for a second use: installMain, doDisposition and the later steps fill it
  // with what deleteAtEndOfItem removes.
  item_.deleteList.clear();
  for (const std::string& p : item_.recycleList) {
    // Checked again here because the deletions above may have taken this item along with its
    // folder.
    if (!itemExists(p)) continue;
    if (!recycleOrStop(p)) return EndRun;
  }
  item_.recycleList.clear();
  return GoOn;
}

// Installs the main files, the online-service library and task, the sub-items and the RIX part, in
// that order. The dispositions are done once the sub-items have been returned and before the RIX
// part.
InstallRun::Step InstallRun::installParts() {
  OperationCodes codes;
  if (!noted(ops_.installMain(item_.dict, session_.params._xmlPath, &item_.deleteList, _authRef, &rights_.set,
                              flags_, &item_.result, &codes),
             codes)) {
    // An extraction a stop signal ended fails the item as Cancel would.
    platform::discard(stoppedBySignal(), "called for its effect: it notes the stop as the run's reason");
    return EndRun;
  }
  pause(0.25);
  // The chain stops at the first call that does not answer GoOn. Each return step follows the
  // install step of the same part, so what clearTheWay set aside is put back after the new files
  // are there. The stop signal is looked at between parts, which lets a part that has begun finish
  // first.
  if (!stoppedBySignal() || !installZEPLib() || !stoppedBySignal() || !returnZEPLib() || !installZEPTask() ||
      !stoppedBySignal() || !installSubItem() || !stoppedBySignal() || !returnSubItems()) {
    return EndRun;
  }
  OperationCodes dispositionCodes;
  if (!noted(ops_.doDisposition(item_.dict, &item_.deleteList, _authRef, &rights_.set, flags_,
                                session_.params._areaName, session_.params._langCode, &dispositionCodes),
             dispositionCodes)) {
    return EndRun;
  }
  pause(0.25);
  if (!stoppedBySignal() || !installRIX() || !stoppedBySignal() || !returnRIX()) return EndRun;
  pause(0.25);
  return GoOn;
}

// Nothing here can stop the run: no result is passed on, and a failed registration leaves the item
// installed.
void InstallRun::registerItem() {
  ops_.checkAndRegistLaunchService(item_.dict);
  if (mainSelected()) {
    for (const std::string& p : stringArray(key("RegisterDockItem"))) {
      // The Dock entry may be stored with or without the closing slash, so both forms are looked
      // up before one is added; testing a single form could add a second icon. The cache is
      // cleared and the Dock relaunched for each path, even one already present.
      if (!sys_.boolWithDockItem(p) && !sys_.boolWithDockItem(p + "/")) sys_.registerItemInDock(p + "/");
      sys_.removeDockIconCache();
      sys_.dockReLaunch();
    }
  }
  for (const std::string& p : stringArray(key("RegisterImageCaptureItem")))
    sys_.registerItemInImageCapture(p);
}

// Only asks; files the user agrees to delete join the delete list and are removed by
// deleteAtEndOfItem after the item's program has run. The whole list is checked before the first
// question, so the user is not asked about a list that is then refused.
InstallRun::Step InstallRun::askAboutLeftovers() {
  if (!mainSelected()) return GoOn;
  SIResource& res = SIResource::sharedSIResource();
  if (!ItemOperations::allAbsolute(stringArray(key("DeleteFilesAfterMainInstall")), "the delete list")) {
    session_.channel().noteError(RunError::Delete);
    return EndRun;
  }
  for (const std::string& p : stringArray(key("DeleteFilesAfterMainInstall"))) {
    if (!itemExists(p)) continue;
    InterruptionTexts texts;
    texts.deleteFileMessage = platform::format(res.TRMString("erm3"), item_.dict.stringFor("ItemName"),
                                               platform::lastPathComponent(p));
    Answer answer = interruptAndWait(Reason::DeleteFile, std::move(texts), std::chrono::milliseconds(100));
    // Without the main thread there is no real answer to act on, so the run ends before the answer
    // is looked at.
    if (mainThreadGone()) return EndRun;
    // Only the default button deletes; any other answer keeps the file.
    if (answer == Answer::AlertDefault) item_.deleteList.push_back(p);
  }
  return GoOn;
}

InstallRun::Step InstallRun::launchAfterInstall() {
  const PlistValue* launchMe = key("LaunchMe");
  if (!launchMe || launchMe->count() == 0) return GoOn;
  // A refusal of rights gets its own reason. A stop is passed to stoppedBySignal, whose answer
  // becomes this step's.
  const Launch launched = launchProgram(*launchMe);
  if (launched == Launch::Refused) {
    session_.channel().noteReason(Reason::RightsRefused);
    return EndRun;
  }
  if (launched == Launch::Stopped) return stoppedBySignal();
  // Here 0 means failure, unlike a process exit status. The failed result is recorded before the
  // user is told, since EndRun skips the rest of installRegular.
  if (session_.flags().programResult() == 0) {
    item_.result = kItemFailed;
    recordResult(kItemFailed);
    interrupt(Reason::InstallerFailed);
    return EndRun;
  }
  // The program can be deleted only after it has run, so its path is added here, just before
  // deleteAtEndOfItem takes up the list.
  if (platform::truthValue(launchMe->get("Remove"))) item_.deleteList.push_back(session_.flags().launchPath);
  return GoOn;
}

// Works in two passes. The first opens the permissions and locks of every path, so that a lock
// which cannot be opened stops the step before anything is deleted; the second deletes.
InstallRun::Step InstallRun::deleteAtEndOfItem() {
  if (!ItemOperations::allAbsolute(item_.deleteList, "the delete list")) {
    session_.channel().noteError(RunError::Delete);
    return EndRun;
  }
  for (const std::string& p : item_.deleteList) {
    if (!itemExists(p)) continue;
    if (!ops_.checkAndModifyAuthorization(platform::deletingLastPathComponent(p), _authRef, &rights_.set,
                                          flags_) ||
        !ops_.checkAndModifyLockItem(p, _authRef, &rights_.set, flags_)) {
      session_.channel().noteReason(Reason::LockNotFixed);
      return EndRun;
    }
  }
  for (const std::string& p : item_.deleteList) {
    // The path is tested again because an earlier entry may have contained it: after "/A" is gone,
    // "/A/B" no longer exists.
    if (itemExists(p) && !sys_.removeItem(p)) {
      session_.channel().noteError(RunError::Delete);
      return EndRun;
    }
  }
  item_.deleteList.clear();
  return GoOn;
}

// Keeps a copy of the running installer in a folder named after its version. An item that does not
// ask for it, or was not installed, passes with GoOn; once the copying has begun, a failure ends
// the run.
InstallRun::Step InstallRun::keepInstallerCopy() {
  const PlistValue* support = key("SupportApp");
  if (!support || !platform::truthValue(support->get("SupportComponentInstaller"))) return GoOn;
  if (item_.result != kItemInstalled && item_.result != kItemInstalledOver) return GoOn;
  auto bundle = platform::Bundle::main();
  if (!bundle) return GoOn;
  std::string versionFolder = platform::appendPathComponent(kInstallerCopies, installerVersion_);
  if (!makeFolder(versionFolder)) {
    return EndRun;
  }
  std::string name = platform::lastPathComponent(bundle->path());
  std::string copy = platform::appendPathComponent(versionFolder, name);
  // The old copy has to go first: the copy below has no overwrite option, so it reports an error
  // on a file that already exists. A failed removal is therefore only logged here and can still
  // end the run there.
  if (itemExists(copy) && !sys_.removeItem(copy)) {
    platform::logFormat(platform::LogLevel::Warning, "the old installer copy %s could not be removed", copy);
  }
  // The running bundle lies wherever the installer was started from, not
  // necessarily inside the system root, so it is copied by its real path.
  std::error_code ec;
  std::filesystem::copy(bundle->path(), platform::realPath(copy), std::filesystem::copy_options::recursive,
                        ec);
  if (ec) {
    session_.channel().noteError(RunError::Copy);
    return EndRun;
  }
  std::string infoPath = platform::realPath(copy + "/Contents/Info.plist");
  if (auto info = platform::readPlistFile(infoPath)) {
    // This key makes the copy a background application without a Dock icon. Only the copy's plist
    // is changed, not that of the running bundle.
    info->set("LSUIElement", "1");
    // The copy still works when this fails; it only shows in the Dock.
    if (auto written = platform::writePlistFile(infoPath, *info); !written) {
      platform::logFormat(platform::LogLevel::Warning, "the installer copy stays a Dock application: %s",
                          written.error());
    }
  }
  sys_.changeGroup(versionFolder);
  sys_.changePermission(versionFolder);
  return GoOn;
}

// Remembers region and country for an item that supports this and was installed with the online
// service on. Both values must be present in the "ZEP.plist" beside the install list, otherwise
// nothing is recorded.
void InstallRun::recordRegionForOnlineService() {
  const PlistValue* support = key("SupportApp");
  if (!support || !platform::truthValue(support->get("SupportCCL"))) return;
  if (session_.params._ZEP_INSTALL != 1 ||
      (item_.result != kItemInstalled && item_.result != kItemInstalledOver))
    return;
  PlistValue zep = readDictionaryOrEmpty(besideList(session_.params._xmlPath, "ZEP.plist"));
  const PlistValue* region = zep.get("Region_forCCL");
  const PlistValue* country = zep.get("Country_forCCL");
  if (!region || !country) return;
  // A value that is not a string becomes an empty default, which exportInstallerLog passes on as
  // no value. The defaults are overwritten by each item that gets here, while the record below is
  // kept under the item's name.
  defaultRegion_ = region->string() ? *region->string() : std::string();
  defaultCountry_ = country->string() ? *country->string() : std::string();
  regionRecords_.set(item_.dict.stringFor("ItemName"),
                     PlistValue(PlistValue::Dict{{"Region_forCCL", *region}, {"Country_forCCL", *country}}));
}

}  // namespace ostrand
