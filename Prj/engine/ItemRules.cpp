/*
 * Works out from the install list which parts apply to this run, which folders they go to and how
 * much an archive may write. The region and switch tests feed the sub-item test, whose
 * disc-reading form loads the information plist and hands it to the form that decides. The
 * destination list puts each sub-item through that test before it counts its folder. Item
 * descriptions go through one parser, and the extraction cap is derived from the size it yields.
 * Missing keys lead to defaults, since no function here reports an error.
 */
#include "Prj/engine/ItemRules.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Prj/engine/RunSizes.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::isExactString;
using platform::truthValue;

bool isSupportedRegion(std::string_view area, const PlistValue* support) {
  if (!support) return true;
  const PlistValue* entry = support->get(area);
  if (!entry) return true;
  if (auto b = entry->boolean()) return *b;
  if (entry->isNumber()) return platform::integerValue(entry).value_or(0) == 1;
  return true;
}

bool isSupportedCountry(std::string_view area, const PlistValue* support, int zepInstall,
                        const PlistValue* oldZePKey) {
  bool oldKey = truthValue(oldZePKey);
  // An absent or empty dictionary leaves the decision to the old key alone. Otherwise the area is
  // tested first and the old key still counts: with the key true and the switch 0, r is false, and
  // no "SupportCountries" value can lift that.
  if (support && support->isDict() && support->count() > 0) {
    if (!isSupportedRegion(area, support)) return false;
    bool r = !(oldKey && zepInstall == 0);
    const PlistValue* countries = support->get("SupportCountries");
    if (!countries) return r;
    if (isExactString(countries, "NotZePOnly") && zepInstall == 1) return false;
    if (isExactString(countries, "ZePOnly")) return zepInstall == 0 ? false : r;
    return r;
  }
  return oldKey ? zepInstall != 0 : true;
}

const PlistValue::Array& subItemsOf(const PlistValue& item) {
  // The result is a reference, so the empty case needs an object that outlives the call. In the
  // other case it points into item and is valid only as long as item is.
  static const PlistValue::Array kNone;
  const PlistValue* subItems = item.get("SubItems");
  return subItems && subItems->array() ? *subItems->array() : kNone;
}

bool isSubItemInstalled(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                        const PlistValue* subItemInfo) {
  const PlistValue* selection = item.get("arrayWithSubItemInstall");
  if (!selection || !isExactString(selection->at(index), "1")) return false;
  const PlistValue::Array& subItems = subItemsOf(item);
  if (index >= subItems.size()) return false;
  const PlistValue* zepOnly = subItems[index].get("ZePOnly");
  if (subItemInfo) return isSupportedCountry(area, subItemInfo->get("SupportRegions"), zepInstall, zepOnly);
  return !truthValue(zepOnly) || zepInstall == 1;
}

bool isSubItemInstalled(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                        std::string_view discRoot) {
  const PlistValue::Array& subItems = subItemsOf(item);
  if (index >= subItems.size()) return false;
  const PlistValue* infoPath = subItems[index].get("SubItemPlist");
  // Passing nullptr picks the overload that takes a plist pointer, so this does not call itself. A
  // plist that is named but comes back empty is still passed as non-null, and the sub-item's
  // "ZePOnly" then decides.
  if (!infoPath || !infoPath->string()) return isSubItemInstalled(item, index, area, zepInstall, nullptr);
  PlistValue info = readDictionaryOrEmpty(discPathConcatenated(discRoot, *infoPath->string()));
  return isSubItemInstalled(item, index, area, zepInstall, &info);
}

std::vector<std::string> individualFileNames(const PlistValue& item, size_t index) {
  const PlistValue* data = item.get("arrayWithSubItemData");
  return stringArray(data ? data->at(index) : nullptr);
}

ItemDescription parseItemDescription(const PlistValue& description) {
  ItemDescription d;
  if (const PlistValue* format = description.get("fileFormat"))
    d.formatVersion = format->stringFor("formatVersion");
  const PlistValue* info = description.get("itemInformation");
  if (!info) return d;
  d.compressedItems = stringArray(info->get("compressedItems"));
  // A negative size becomes 0 before the cast; -1 would otherwise turn into the largest 64-bit
  // value.
  d.expandedSize = static_cast<uint64_t>(
      std::max<int64_t>(0, platform::integerValue(info->get("expandedSize")).value_or(0)));
  if (const PlistValue* files = info->get("individualFiles"); files && files->array()) {
    for (const PlistValue& file : *files->array()) {
      IndividualFile f;
      f.name = file.stringFor("individualFile");
      f.size = static_cast<uint64_t>(
          std::max<int64_t>(0, platform::integerValue(file.get("fileSize")).value_or(0)));
      d.individualFiles.push_back(std::move(f));
    }
  }
  d.mainItemVersion = info->stringFor("mainItemVersion");
  return d;
}

ItemDescription readItemDescription(const std::string& path) {
  return parseItemDescription(readDictionaryOrEmpty(path));
}

uint64_t extractionCap(uint64_t expandedSize) {
  if (expandedSize == 0) return 0;
  // The margin is a quarter plus 1 MiB: a declared 100 MiB may write 100 + 25 + 1 = 126 MiB. The
  // sums saturate, so a huge declaration cannot wrap round to a small cap.
  return saturatingAdd(saturatingAdd(expandedSize, expandedSize / 4), uint64_t{1} << 20);
}

uint64_t extractionCapOf(const std::string& descriptionPath) {
  return extractionCap(readItemDescription(descriptionPath).expandedSize);
}

std::vector<std::string> destinationList(const PlistValue& item, std::string_view effectiveSearchPath,
                                         std::string_view area, int zepInstall, std::string_view discRoot) {
  const PlistValue* copyDestination = item.get("Copy Destination Folder");
  if (!copyDestination || !copyDestination->string()) return {std::string(effectiveSearchPath)};
  std::vector<std::string> list{*copyDestination->string()};
  std::string searchPath = item.stringFor("SearchPath");
  const PlistValue::Array& subItems = subItemsOf(item);
  for (size_t i = 0; i < subItems.size(); ++i) {
    if (!isSubItemInstalled(item, i, area, zepInstall, discRoot)) continue;
    std::string parent = platform::deletingLastPathComponent(
        absolutePathFromCurrentPath(searchPath, subItems[i].stringFor("SubItemSearchPath")));
    // Entries inside the new parent, or equal to it, give way to it: "/Applications/A" goes when
    // "/Applications" comes. Growth in a nested folder would otherwise be measured twice.
    std::erase_if(list, [&](const std::string& entry) { return entry.starts_with(parent); });
    bool covered =
        std::any_of(list.begin(), list.end(), [&](const std::string& e) { return parent.starts_with(e); });
    if (!covered) list.push_back(parent);
  }
  return list;
}

uint64_t declaredPdfSize(const PlistValue& item) {
  const double bytes = platform::numberValue(item.get("Size")).value_or(0) * 1048576.0;
  // Written as a negated comparison so that NaN, like zero and negative sizes, ends here and never
  // reaches the cast.
  if (!(bytes > 0)) return 0;
  // A size past what 64 bits hold is the most there can be, not a wrapped one.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

}  // namespace ostrand
