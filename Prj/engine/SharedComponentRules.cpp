/*
 * Decides from an item's values which shared files and sub-items an install replaces or has to
 * keep, and names the files to keep. The functions hold no state and only answer questions. The
 * sub-item rules resolve their path through one helper, so the decision to keep a sub-item and the
 * list of its parts speak of the same place.
 */
#include <algorithm>

#include "Prj/engine/ItemRules.h"
#include "Prj/engine/SharedComponents.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::isExactString;

std::string subItemsFolderName(size_t index) { return "SubItems" + std::to_string(index); }

bool replacesExistingCopy(const PlistValue& item) {
  return isExactString(item.get("appExistsAtPath"), "true") && mainSelected(item);
}

bool installsZEPLib(const PlistValue& item, int zepInstall) {
  return isExactString(item.get("numberWithZEPLibInstall"), "1") && zepInstall == 1;
}

bool keepsZEPLib(const PlistValue& item, int zepInstall) {
  // A value that climbs out of the application would name something else to move.
  return staysInside(item.stringFor("ZEPLibSearchPath")) && !installsZEPLib(item, zepInstall);
}

bool keepsRIX(const PlistValue& item) {
  const PlistValue* rix = item.get("RIX");
  return rix && !isExactString(rix, "No Install") && !isExactString(item.get("numberWithRIXInstall"), "1");
}

// The first entry fixes the folder. An empty list gives an empty folder and no names.
RIXFiles rixFilesToKeep(const PlistValue& item) {
  RIXFiles files;
  std::vector<std::string> entries = stringArray(item.get("arrayWithDeleteRIX"));
  if (entries.empty()) return files;
  files.folder = platform::deletingLastPathComponent(entries.front());
  for (const std::string& entry : entries) {
    // The result has room for one folder, so the first entry from another one ends the list: /a/x,
    // /a/y, /b/z gives x and y.
    if (platform::deletingLastPathComponent(entry) != files.folder) break;
    std::string name = platform::lastPathComponent(entry);
    if (isPlainName(name)) files.names.push_back(name);
  }
  return files;
}

// The smaller of the two counts, so an index below it is valid in both lists: three selections
// over two sub-items give 2, and a missing selection gives 0.
size_t consideredSubItemCount(const PlistValue& item) {
  const PlistValue* selection = item.get("arrayWithSubItemInstall");
  return std::min(selection ? selection->count() : 0, subItemsOf(item).size());
}

namespace {

// The index must be below the number of sub-items; both callers check it first.
std::string subItemPath(const PlistValue& item, size_t index) {
  const PlistValue& sub = subItemsOf(item)[index];
  return resolvedSubItemPath(sub, item.stringFor("SearchPath"), !individualFileNames(item, index).empty());
}

}  // namespace

bool keepsSubItem(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                  std::string_view discRoot) {
  if (index >= consideredSubItemCount(item)) return false;
  std::string path = subItemPath(item, index);
  std::string searchPath = item.stringFor("SearchPath");
  // Every path starts with the empty string, so without the check an empty search path would mark
  // each sub-item as deleted.
  bool deleted = !searchPath.empty() && path.starts_with(searchPath);
  for (const std::string& p : stringArray(item.get("DeleteFilesBeforeMainInstall"))) {
    if (!p.empty() && path.starts_with(p)) deleted = true;
  }
  // A sub-item that this run installs anyway needs no keeping, even where its old copy is deleted.
  return deleted && !isSubItemInstalled(item, index, area, zepInstall, discRoot);
}

SubItemParts subItemParts(const PlistValue& item, size_t index, std::string_view discRoot) {
  SubItemParts parts;
  if (index >= subItemsOf(item).size()) return parts;
  std::string path = subItemPath(item, index);
  parts.path = path;
  parts.folder = platform::deletingLastPathComponent(path);
  ItemDescription description =
      readItemDescription(discPathAsComponent(discRoot, subItemsOf(item)[index].stringFor("SubItem")));
  // A single entry is named after its resolved path, other descriptions by their compressed items.
  // Names that are not plain are dropped, so the list can be empty while the folder is set.
  std::vector<std::string> names = description.singleEntry()
                                       ? std::vector<std::string>{platform::lastPathComponent(path)}
                                       : description.compressedItems;
  for (const std::string& name : names) {
    if (isPlainName(name)) parts.names.push_back(name);
  }
  return parts;
}

}  // namespace ostrand
