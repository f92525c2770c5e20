/*
 * Turns a property list into an ordered vector of item dictionaries and answers questions about
 * those items: which are top-level, what name to show, what kind of file they install and where
 * their paths lead. readInstallList loads the file and hands the root to installListItems, so a
 * list parsed elsewhere passes the same checks. The disc root from discRootFor is joined to stored
 * paths by one of two rules, with or without an added separator. The name checks tell callers
 * which stored strings can serve as a single entry or a path below a folder.
 */
#include "Prj/engine/InstallList.h"

#include <algorithm>
#include <cctype>

#include "Prj/engine/FileState.h"
#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::Error;

platform::Result<std::vector<PlistValue>> readInstallList(const std::string& listPath) {
  auto root = platform::readPlistFile(platform::realPath(listPath));
  if (!root) return Error{"install list " + listPath + ": " + root.error()};
  return installListItems(*root, listPath);
}

platform::Result<std::vector<PlistValue>> installListItems(const PlistValue& root, const std::string& name) {
  const PlistValue::Dict* dict = root.dict();
  if (!dict) return Error{"install list " + name + ": the root is not a dictionary"};
  std::vector<PlistValue> items;
  items.reserve(dict->size());
  // Looking the keys up by number gives installation order, where text order would put "10" before
  // "2". It also proves the key set: keys "0", "1" and "3" make a size of 3, and the lookup of "2"
  // fails.
  for (size_t i = 0; i < dict->size(); ++i) {
    std::string key = std::to_string(i);
    const PlistValue* item = root.get(key);
    if (!item) {
      return Error{"install list " + name + ": " + std::to_string(dict->size()) + " entries but no item \"" +
                   key + "\""};
    }
    if (!item->isDict()) return Error{"install list " + name + ": item \"" + key + "\" is not a dictionary"};
    items.push_back(*item);
  }
  // Only the first item is tested, since it alone has nothing before it to belong to. An empty
  // list passes and yields an empty vector.
  if (!items.empty() && isSubordinate(items.front())) {
    return Error{"install list " + name + ": the first item is subordinate to an item before it"};
  }
  return items;
}

PlistValue readDictionaryOrEmpty(const std::string& path) {
  auto value = platform::readPlistFile(platform::realPath(path));
  if (!value || !value->isDict()) return PlistValue(PlistValue::Dict{});
  return std::move(value).value();
}

bool isSubordinate(const PlistValue& item) {
  const PlistValue* parents = item.get("parentSignature");
  return parents && parents->isArray() && parents->count() > 0;
}

// Row numbers differ from list positions: if item 1 of items 0, 1 and 2 is subordinate, item 2
// becomes row 1.
std::vector<PlistValue> topLevelItems(const std::vector<PlistValue>& items) {
  std::vector<PlistValue> rows;
  for (const PlistValue& item : items) {
    if (!isSubordinate(item)) rows.push_back(item);
  }
  return rows;
}

std::string besideList(const std::string& listPath, std::string_view name) {
  return platform::appendPathComponent(platform::deletingLastPathComponent(listPath), name);
}

std::optional<std::string> discRootFor(bool launchedByHUB, const std::string& listPath,
                                       const std::string& installerBundlePath) {
  std::string discPlist = besideList(listPath, "disc.plist");
  // Once disc.plist is found there is no fallback to the bundle path. An unreadable file reads as
  // an empty dictionary, so it ends in nothing as well.
  if (launchedByHUB && itemExists(discPlist)) {
    PlistValue disc = readDictionaryOrEmpty(discPlist);
    const PlistValue* main = disc.get("MainDiscPath");
    if (!main || !main->string()) return std::nullopt;
    return *main->string();
  }
  // A bundle at /Volumes/Disc/Tools/Setup.app gives /Volumes/Disc.
  return platform::deletingLastPathComponent(platform::deletingLastPathComponent(installerBundlePath));
}

std::string discPathAsComponent(std::string_view discRoot, std::string_view value) {
  std::string joined(discRoot);
  // "/Disc" with "a" gains a slash, while "/Disc" with "/a" and "/Disc/" with "a" do not; all
  // three give "/Disc/a".
  if (joined.empty() || (joined.back() != '/' && (value.empty() || value.front() != '/'))) joined += '/';
  joined += value;
  return joined;
}

std::string discPathConcatenated(std::string_view discRoot, std::string_view value) {
  std::string joined(discRoot);
  joined += value;
  return joined;
}

std::string archivePathFor(std::string_view descriptionPath) {
  return platform::deletingPathExtension(descriptionPath) + ".dat";
}

std::string absolutePathFromCurrentPath(std::string_view base, std::string_view relative) {
  return MIGetInfo::sharedMIGetInfo().absolutePathFromCurrentPath(std::string(base), std::string(relative));
}

std::string resolvedSubItemPath(const PlistValue& subItem, std::string_view searchPath,
                                bool individualFiles) {
  std::string stored = subItem.stringFor("SubItemSearchPath");
  if (individualFiles) return stored;
  return absolutePathFromCurrentPath(searchPath, stored);
}

std::optional<std::string> localizedEntry(const PlistValue& item, std::string_view key,
                                          std::string_view lang) {
  const PlistValue* dict = item.get(key);
  if (!dict) return std::nullopt;
  const PlistValue* entry = dict->get(lang);
  if (!entry || !entry->string()) return std::nullopt;
  return *entry->string();
}

bool isPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

bool isAcceptedName(std::string_view name, std::string_view key) {
  if (isPlainName(name)) return true;
  platform::logFormat(platform::LogLevel::Notice, "refused \"%s\" as %s: not the name of one file",
                      std::string(name), std::string(key));
  return false;
}

bool staysInside(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  size_t start = 0;
  // Whole components are compared, so "..a" passes and "a/../b" fails. The "<=" admits the empty
  // part after a trailing slash, as in "a/", where substr at the very end is still valid; the step
  // past the end then stops the loop.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<std::string> stringArray(const PlistValue* array) {
  std::vector<std::string> out;
  if (!array || !array->array()) return out;
  for (const PlistValue& v : *array->array()) {
    if (const std::string* s = v.string()) out.push_back(*s);
  }
  return out;
}

std::string displayName(const PlistValue& item, const Languages& languages) {
  // An entry that is present but empty still wins here, unlike in effectiveSearchPath.
  if (auto name = localizedEntry(item, "DisplayName", languages.isoLangCode)) return *name;
  if (auto name = localizedEntry(item, "LocalizedName", languages.langCode)) return *name;
  return item.stringFor("ItemName");
}

std::string effectiveSearchPath(const PlistValue& item, std::string_view langCode) {
  auto localized = localizedEntry(item, "LocalizedSearchPath", langCode);
  // An empty localized path must not hide a usable "SearchPath", because itemKindOf reads an empty
  // path as LauncherOnly.
  if (localized && !localized->empty()) return *localized;
  return item.stringFor("SearchPath");
}

ItemKind itemKindOf(std::string_view effectiveSearchPath) {
  if (effectiveSearchPath.empty()) return ItemKind::LauncherOnly;
  std::string ext = platform::pathExtension(effectiveSearchPath);
  // Lowering the case makes "PDF" and "pdf" alike. The unsigned char parameter matters because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "pdf" ? ItemKind::Pdf : ItemKind::Regular;
}

std::string launchPathOf(const PlistValue& launchMe, std::string_view discRoot) {
  std::string stored = launchMe.stringFor("LaunchPath");
  if (platform::truthValue(launchMe.get("AbsolutePath"))) return stored;
  // No separator is added: "/Disc" with "/Tools/a" gives "/Disc/Tools/a", but with "Tools/a" it
  // would give "/DiscTools/a".
  return discPathConcatenated(discRoot, stored);
}

bool mainSelected(const PlistValue& item) {
  return platform::isExactString(item.get("numberWithMainAppInstall"), "1");
}

}  // namespace ostrand
