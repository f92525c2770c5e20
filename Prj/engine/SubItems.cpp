// The sub-items the user selected: their files in individual-files or
// whole-archive mode, their custom process, permissions and read-me
// launchers, and their auto-update records.
#include <algorithm>
#include <atomic>

#include "Prj/engine/CustomProcess.h"
#include "Prj/engine/FileState.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/engine/ReadMeLaunchers.h"
#include "Prj/engine/StopSignals.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

// Installs the sub-items marked in the selection, working on the item, session and service state
// that InstallRun holds. Each pass resolves a sub-item's paths, unpacks its archive, runs a custom
// process if one was delivered, opens up permissions and copies read-me launchers, in that order,
// because the later steps act on what the earlier ones put in place. A failure that ends the run
// returns at once and leaves earlier sub-items installed. Scratch folders sit beside the list and
// are discarded on the way out. The pass closes with the auto-update record, which is also written
// for sub-items that were not selected.
constexpr const char* kCustomBundle = "Custom.bundle";
// Temporary folders are made as the current user with the usual mode.
constexpr unsigned kTemporaryFolderMode = 0775;

// A sub-item's scratch folder beside the list goes whatever happened to the
// sub-item; one that stays is clutter, not a fault of the run, so it is
// logged and not shown.
void discardScratch(SystemServices& sys, const std::string& folder) {
  if (!sys.removeItem(folder)) {
    platform::logFormat(platform::LogLevel::Warning, "The temporary folder %s could not be removed",
                        platform::realPath(folder));
  }
}

// The scratch folders of a sub-item hold nothing of the user's: one left by
// an interrupted run is replaced.
bool freshScratch(SystemServices& sys, const std::string& folder) {
  // Removal comes before creation so that no file of an earlier attempt mixes with the new
  // contents. False means the caller has no usable folder, either because the leftover stayed or
  // because the new one could not be made.
  if (itemExists(folder)) {
    platform::logFormat(platform::LogLevel::Notice, "the leftover %s of an interrupted run is replaced",
                        platform::realPath(folder));
    if (!sys.removeItem(folder)) return false;
  }
  return sys.createFolder(folder, kTemporaryFolderMode);
}

// A dynamic loader hands out the code it loaded before for a path it has
// seen, so each custom process comes from a folder of its own.
std::string freshCallFolderName() {
  // The counter lives as long as the process, so a second run continues the numbering (call-1,
  // call-2, then call-3) even though the enclosing scratch folder has the same name again.
  static std::atomic<unsigned> calls{0};
  return "call-" + std::to_string(++calls);
}

// Compares text, not path components. An empty prefix is refused explicitly, since comparing zero
// characters would otherwise match every path.
bool startsWith(const std::string& path, const std::string& prefix) {
  return !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Returns GoOn when nothing is selected or the loop finishes, EndRun after a failure, and the
// result of stoppedBySignal when an extraction failed while a stop was pending.
InstallRun::Step InstallRun::installSubItem() {
  const PlistValue* selection = key("arrayWithSubItemInstall");
  if (!selection || selection->count() == 0) return GoOn;
  const PlistValue::Array& subItems = subItemsOf(item_.dict);
  const std::string storedSearchPath = item_.dict.stringFor("SearchPath");
  const std::string copyDestination = item_.dict.stringFor("Copy Destination Folder");
  const std::string& discRoot = session_.params._rootFolderPath;

  // Selection and sub-items are parallel arrays matched by index. Bounding by both lengths keeps a
  // longer one from being read past the end of the other.
  for (size_t i = 0; i < selection->count() && i < subItems.size(); ++i) {
    const PlistValue& sub = subItems[i];
    // A non-empty name list is what chooses individual-files mode; without names the whole archive
    // is unpacked.
    const std::vector<std::string> names = individualFileNames(item_.dict, i);
    const bool individual = !names.empty();
    const std::string subSearchPath = sub.stringFor("SubItemSearchPath");
    const std::string resolved = resolvedSubItemPath(sub, storedSearchPath, individual);
    const std::string description = discPathAsComponent(discRoot, sub.stringFor("SubItem"));
    const std::string archive = archivePathFor(description);
    const bool selected = platform::isExactString(selection->at(i), "1");

    // 1.
    if (selected && isSubItemInstalled(item_.dict, i, session_.params._areaName, session_.params._ZEP_INSTALL,
                                       discRoot)) {
      // 2.
      item_.result = kItemInstalled;
      if (individual) {
        // 3.
        if (!makeFolder(subSearchPath)) {
          return EndRun;
        }
        // The index keeps the folders apart: the sub-item at index 2 uses SubItemData2.
        const std::string temporary =
            besideList(session_.params._xmlPath, platform::format("SubItemData%d", i));
        if (!freshScratch(sys_, temporary)) {
          session_.channel().noteError(RunError::MakeFolder);
          return EndRun;
        }
        // The returned text is the error output, so empty means success.
        std::string output = sys_.extractFile(archive, temporary, extractionCapOf(description));
        if (!output.empty()) {
          discardScratch(sys_, temporary);
          // Asked before reporting, so that an extraction cut short by a stop ends as a stop and
          // not as a broken archive.
          if (stopSignal() != 0) return stoppedBySignal();
          ops_.reportExtractionError(archive, output);
          session_.channel().noteReason(Reason::ArchiveFailed);
          return EndRun;
        }
        for (const std::string& name : names) {
          // A name from the disc that climbs out of the folder would place
          // files anywhere: such names are passed over.
          if (!staysInside(name)) continue;
          // A name may contain folders: for "A/b.txt" the folder A is made under the search path,
          // then b.txt is moved there from A in the scratch folder.
          const std::string target = platform::appendPathComponent(subSearchPath, name);
          const std::string targetFolder = platform::deletingLastPathComponent(target);
          if (!makeFolder(targetFolder)) {
            discardScratch(sys_, temporary);
            return EndRun;
          }
          const std::string source = platform::appendPathComponent(temporary, name);
          if (!sys_.moveFiles(platform::deletingLastPathComponent(source), targetFolder,
                              {platform::lastPathComponent(name)})) {
            // The sub-item's other files still go in, as they always have.
            platform::logFormat(platform::LogLevel::Error, "%s could not be put in %s", name,
                                platform::realPath(targetFolder));
          }
        }
        discardScratch(sys_, temporary);
      } else {
        // 4.
        const std::string folder = platform::deletingLastPathComponent(resolved);
        if (!makeFolder(folder)) {
          return EndRun;
        }
        // Unpacks straight into the parent of the resolved path, without a scratch folder, so a
        // failure here has nothing to discard.
        if (!ops_.extractArchive(archive, folder, _authRef, &rights_.set, flags_,
                                 extractionCapOf(description))) {
          if (stopSignal() != 0) return stoppedBySignal();
          session_.channel().noteReason(Reason::ArchiveFailed);
          return EndRun;
        }
      }

      // 5.
      int32_t customResult = 1;
      // Two levels above the archive: for /D/X/Y/a.zip this is /D/X.
      const std::string extras =
          platform::deletingLastPathComponent(platform::deletingLastPathComponent(archive));
      const std::string deliveredBundle = platform::appendPathComponent(extras, kCustomBundle);
      if (itemExists(deliveredBundle)) {
        const std::string temporary =
            besideList(session_.params._xmlPath, platform::format("CustomProcess%d", i));
        // Only the name is worked out here. The folder must be created after freshScratch, which
        // would delete it along with any leftover.
        const std::string callFolder = platform::appendPathComponent(temporary, freshCallFolderName());
        if (!freshScratch(sys_, temporary) || !sys_.createFolder(callFolder, kTemporaryFolderMode)) {
          // freshScratch may have failed before anything existed, hence the check.
          if (itemExists(temporary)) discardScratch(sys_, temporary);
          session_.channel().noteError(RunError::MakeFolder);
          return EndRun;
        }
        if (!sys_.copyFiles(extras, callFolder, {kCustomBundle})) {
          discardScratch(sys_, temporary);
          session_.channel().noteError(RunError::Copy);
          return EndRun;
        }
        // The process receives, in this order, the copied bundle, the installed path and the
        // bundle as delivered.
        std::vector<std::string> paths = {platform::appendPathComponent(callFolder, kCustomBundle), resolved,
                                          deliveredBundle};
        // Without a bundle the value stays 1 and passes step 7. Once there is one, zero stands for
        // failure until the process reports otherwise.
        customResult = 0;
        // The block captures locals by reference and its result is read right afterwards, so this
        // depends on onMain returning only once the block has run.
        onMain([&paths, &customResult] {
          SICustomProcess process;
          process.customProcess(paths);
          customResult = process.resultProcess();
        });
        discardScratch(sys_, temporary);
      }

      // 6.
      ItemDescription itemDescription = readItemDescription(description);
      auto openUp = [this](const std::string& path) {
        sys_.changeGroup(path);
        sys_.changePermission(path);
      };
      if (itemDescription.singleEntry()) {
        openUp(resolved);
      } else {
        // An empty stored search path matches nothing here, so it cannot make every location count
        // as known.
        bool inKnownPlace = startsWith(resolved, storedSearchPath);
        for (const std::string& p : stringArray(key("DeleteFilesBeforeMainInstall")))
          inKnownPlace = inKnownPlace || startsWith(resolved, p);
        const std::string folder = platform::deletingLastPathComponent(resolved);
        if (inKnownPlace) {
          openUp(folder);
        } else if (individual) {
          // The archive's top names are not what landed: the chosen files
          // went into the sub-item's folder itself, so that is where they
          // are opened up (once for each first component).
          std::vector<std::string> opened;
          for (const std::string& name : names) {
            if (!staysInside(name)) continue;
            // "A/b.txt" gives "A"; a name without a slash is taken whole, because find then
            // returns npos.
            const std::string first = name.substr(0, name.find('/'));
            if (std::find(opened.begin(), opened.end(), first) != opened.end()) continue;
            opened.push_back(first);
            openUp(platform::appendPathComponent(subSearchPath, first));
          }
        } else {
          for (const std::string& n : itemDescription.compressedItems) {
            if (isPlainName(n)) openUp(platform::appendPathComponent(folder, n));
          }
        }
      }

      // 7.
      if (customResult == 0) {
        // Checked only after the permissions were opened up, so a failed process still leaves the
        // installed files accessible.
        session_.channel().noteError(RunError::SubItemProcess);
        return EndRun;
      }

      // 8.
      const std::string readMeFolder = discPathAsComponent(discRoot, getSubItemReadMeFolderPath(sub));
      if (isFolder(readMeFolder)) {
        std::vector<std::string> exclusion;
        bool anyToCopy = false;
        // Sorts the entries into launchers to install and an exclusion list, because the copy
        // below takes the whole folder minus the exclusions.
        for (const std::string& entry : folderContents(readMeFolder)) {
          if (platform::pathExtension(entry) == "app" &&
              isReadMeInstall(platform::appendPathComponent(readMeFolder, entry),
                              platform::appendPathComponent(copyDestination, entry))) {
            anyToCopy = true;
          } else {
            exclusion.push_back(entry);
          }
        }
        // Skipped when no launcher qualifies, since every entry would then be excluded.
        if (anyToCopy &&
            !ops_.installNotCompressItem(readMeFolder, copyDestination, exclusion, &rights_.set, flags_)) {
          session_.channel().noteError(RunError::Copy);
          return EndRun;
        }
      }
    }

    // 9.
    if (selected || platform::isExactString(selection->at(i), "0")) {
      // Reached for "1" and "0" alike, and also when a selected sub-item was passed over by
      // isSubItemInstalled. Any other selection value leaves no record.
      recordSubItem(sub, individual ? subSearchPath : platform::deletingLastPathComponent(resolved));
    }
  }
  return GoOn;
}

// Returns quietly unless the sub-item names both a plist and itself, the plist exists on the disc,
// and its SupportApp entry turns SupportAutoUpdate on.
void InstallRun::recordSubItem(const PlistValue& sub, const std::string& destinationFolder) {
  const std::string plistName = sub.stringFor("SubItemPlist");
  const std::string subItemName = sub.stringFor("SubItemName");
  if (plistName.empty() || subItemName.empty()) return;
  const std::string plistPath = discPathConcatenated(session_.params._rootFolderPath, plistName);
  if (!isFileAtPath(plistPath)) return;
  PlistValue record = readDictionaryOrEmpty(plistPath);
  const PlistValue* support = record.get("SupportApp");
  if (!support || !platform::truthValue(support->get("SupportAutoUpdate"))) return;
  const PlistValue* displayName = record.get("DisplayName");
  // DisplayName may be a string or a collection, and either counts as missing when empty. It is
  // then replaced by a dictionary whose "default" entry is the ItemName.
  if (!displayName || (displayName->string() ? displayName->string()->empty() : displayName->count() == 0)) {
    record.set("DisplayName", PlistValue(PlistValue::Dict{{"default", record.stringFor("ItemName")}}));
  }
  // These values are set on the copy in memory, replacing any the plist had; the file on the disc
  // is not written.
  record.set("AppName", subItemName);
  record.set("Copy Destination Folder", destinationFolder);
  record.set("ParentInsFolder", item_.dict.stringFor("Copy Destination Folder"));
  platform::discard(records_.setAULog(record, installerVersion_),
                    "an incomplete entry is logged by setAULog itself");
  // Set whatever setAULog answered, so an incomplete entry does not hold the flag back.
  session_.results._AUSaveFlag = true;
}

}  // namespace ostrand
