// The records' side of the auto-update log: one item dictionary made into one
// entry, and the save at the end of a run.
#include <sys/stat.h>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/InstallRecords.h"
#include "Prj/services/InstallerVersion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

namespace {

// Takes a null pointer as well, so the result of a lookup can be passed in without a check. Values
// that are not strings give empty text too.
std::string stringOf(const PlistValue* value) {
  return value && value->string() ? *value->string() : std::string();
}

// The version of the item as the disc has it: "mainItemVersion" of its item
// description, or the short version of the bundle at that path.
std::string discVersion(const std::string& discRoot, const PlistValue& item) {
  const std::string path = discPathAsComponent(discRoot, item.stringFor("Path"));
  const std::string real = platform::realPath(path);
  struct stat st {};
  // An existing path that is not a directory is read as an item description. A directory or a
  // missing path goes on to the bundle branch, which gives an empty version if nothing can be
  // opened.
  if (::stat(real.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    auto description = platform::readPlistFile(real);
    const PlistValue* info = description ? description->get("itemInformation") : nullptr;
    return stringOf(info ? info->get("mainItemVersion") : nullptr);
  }
  auto bundle = platform::Bundle::open(real);
  if (!bundle) return {};
  std::string version = bundle->infoString("CFBundleShortVersionString");
  if (!version.empty()) return version;
  // The localised strings are consulted only when the bundle's own information has no short
  // version.
  if (auto strings = bundle->pathForResource("InfoPlist", "strings")) {
    if (auto localized = platform::readPlistFile(*strings))
      return localized->stringFor("CFBundleShortVersionString");
  }
  return {};
}

// This name is the key of the entry: each setter looks the entry up by it. If it changed between
// two runs, the second run would add a new entry instead of updating the old one.
std::string entryName(const PlistValue& item) {
  std::string appName = item.stringFor("AppName");
  return appName.empty() ? item.stringFor("ItemName") : appName;
}

}  // namespace

bool InstallRecords::setAULog(const PlistValue& item, const std::string& runInstallerVersion) {
  AULogXML& log = AULogXML::sharedAULogXML();
  const std::string name = entryName(item);
  bool stored = true;
  // A failed step is remembered but does not stop the later ones, so an entry gets as many of its
  // values as possible.
  auto check = [&stored](int result) { stored = stored && result == 0; };

  // This has to come before the parent folder is set, because setInstallFolder writes into every
  // FullPath of the entry, the one for the parent folder included.
  check(log.setInstallFolder(name, item.stringFor("Copy Destination Folder")));
  if (std::string parent = item.stringFor("ParentInsFolder"); !parent.empty())
    log.setFullPathTagWithParentInsFolderAttribute(name, parent);

  PlistValue displayNames(PlistValue::Dict{});
  // A missing, empty or wrongly typed DisplayName is replaced by a single name under the key
  // "default", taken from ItemName.
  if (const PlistValue* given = item.get("DisplayName"); given && given->dict() && given->count() > 0) {
    displayNames = *given;
  } else {
    displayNames.set("default", item.stringFor("ItemName"));
  }
  check(log.setDisplayNameWithDict(displayNames, name));

  // In component mode the item states its version itself; otherwise it is read from the item's
  // file or bundle below the root folder.
  const std::string version = session_.params._isComponentMode
                                  ? item.stringFor("Version")
                                  : discVersion(session_.params._rootFolderPath, item);
  // "Application" is set first, so on a new entry it takes over the model's unlabelled Version and
  // the other types are placed behind it.
  check(log.setVersion(name, version, "Application"));
  if (session_.params._isComponentMode) {
    check(log.setVersion(name, bundleInstallerVersion(), "Uninstall"));
  }
  const PlistValue* support = item.get("SupportApp");
  if (support && platform::truthValue(support->get("SupportComponentInstaller")))
    check(log.setVersion(name, runInstallerVersion, "Install"));

  // Component mode gives "Y" whatever _ZEP_INSTALL is; outside it, 0 gives "N" and any other
  // number "Y".
  check(log.setZePOnly(name,
                       session_.params._isComponentMode || session_.params._ZEP_INSTALL != 0 ? "Y" : "N"));
  // An empty area name makes this step return 255, so the entry is reported as incomplete although
  // its other values are set.
  check(log.setRegion(name, session_.params._areaName));
  check(log.setLang(name, "All"));
  if (session_.params._isComponentMode) {
    if (const PlistValue* installed = item.get("InstalledComponent"); installed && installed->array()) {
      for (const PlistValue& path : *installed->array()) {
        // Entries of the array that are not strings are skipped without marking the entry
        // incomplete.
        if (path.string()) check(log.setItemTag(name, *path.string()));
      }
    }
  }
  // The callers go on either way (the entry is part of a record, not of the
  // install), so the reason is logged here, once for all of them.
  if (!stored)
    platform::logFormat(platform::LogLevel::Warning, "The auto-update entry %s is incomplete", name);
  return stored;
}

bool InstallRecords::saveAULog(platform::AuthorizationRef authRef,
                               const platform::AuthorizationRights* rights,
                               platform::AuthorizationFlags flags) {
  AULogXML& log = AULogXML::sharedAULogXML();
  // The services have to be handed over before saveToFile, which passes them on to the replacement
  // of the file.
  log.setSystemServices(&sys_);
  platform::discard(unlockBeforeWriteToLog(log.path(), authRef, rights, flags),
                    "a log that stays locked was reported (error 9) and fails the write below");
  // Any result but 0 ends here, before the authorization, group and permission steps. The dialog
  // is left out in pre-install mode, but the caller still gets false.
  if (log.saveToFile(authRef) != 0) {
    if (!session_.params._isACCInstall) showRecordError(RunError::AutoUpdateLogSave);
    return false;
  }
  platform::discard(ops_.checkAndModifyAuthorization(log.path(), authRef, rights, flags),
                    "each failed command is logged by the operation; the record is written already");
  // Group and permissions are set after the save because they have to apply to the file that was
  // just put in place.
  sys_.changeGroup(log.path());
  sys_.changePermission(log.path());
  return true;
}

}  // namespace ostrand
