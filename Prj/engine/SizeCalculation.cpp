/*
 * Works out the size of each item in a run and their sum. calcSumSize asks sizeCalculation about
 * one item at a time, which sets up a short-lived Sizer over the item and the size sources. A PDF
 * item is sized on a path of its own; for others the selected parts are added up, along with the
 * components an update keeps. Sizes come from item descriptions on the disc or from measuring what
 * is on disk, and sums go through saturatingAdd. Nothing is remembered between items.
 */
#include <algorithm>
#include <cctype>
#include <charconv>

#include "Prj/engine/FileState.h"
#include "Prj/engine/ItemRules.h"
#include "Prj/engine/RunSizes.h"
#include "Prj/engine/SharedComponents.h"
#include "Prj/services/MITool.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::isExactString;

namespace {

// Stands in for an item of size 0 in the sum of a run, so that such an item still has some weight
// there.
constexpr uint64_t kZeroItemSize = 1024;

// "AdditionalSize" of "Custom.plist": a non-empty string by its leading
// integer, a number as it is; anything else (and a negative value) adds 0.
uint64_t additionalSize(const PlistValue* value) {
  if (!value) return 0;
  if (value->isNumber())
    return static_cast<uint64_t>(std::max<int64_t>(0, platform::integerValue(value).value_or(0)));
  const std::string* text = value->string();
  if (!text) return 0;
  std::string_view digits = *text;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) digits.remove_prefix(1);
  // from_chars takes no plus sign, so one is skipped by hand. " +12 MB" gives 12.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  uint64_t n = 0;
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Text without leading digits, "-5" among it, and a number too large for 64 bits both leave an
  // error in ec and count as 0.
  return parsed.ec == std::errc() ? n : 0;
}

// Holds references to the item and the sources, so it must not outlive them; sizeCalculation uses
// it within one expression.
class Sizer {
 public:
  Sizer(const PlistValue& item, const SizeSources& sources) : item_(item), s_(sources) {}

  uint64_t size() const {
    std::string searchPath = effectiveSearchPath(item_, s_.langCode);
    if (itemKindOf(searchPath) == ItemKind::Pdf) return pdfSize();
    const bool main = mainSelected(item_);
    uint64_t total = 0;
    if (main) total = saturatingAdd(total, mainFiles());
    if (isExactString(item_.get("numberWithRIXInstall"), "1")) total = saturatingAdd(total, imageLibrary());
    if (installsZEPLib(item_, s_.zepInstall)) total = saturatingAdd(total, expandedSizeOf("ZEPLib"));
    if (isExactString(item_.get("numberWithZEPTaskInstall"), "1"))
      total = saturatingAdd(total, expandedSizeOf("ZEPTask"));
    total = saturatingAdd(total, installedSubItems());
    // Kept components count with the main files only, since it is the main installation that has
    // them set aside.
    if (main) total = saturatingAdd(total, keptComponents());
    return total;
  }

 private:
  // The caller's folderSize function wins when there is one; otherwise the shared tool measures
  // the path.
  uint64_t measure(const std::string& path) const {
    return s_.folderSize ? s_.folderSize(path) : MITool::sharedMITool().folderSizeValue(path);
  }
  uint64_t expandedSizeOf(const char* key) const {
    return readItemDescription(discPathAsComponent(s_.discRoot, item_.stringFor(key))).expandedSize;
  }

  uint64_t pdfSize() const {
    if (!mainSelected(item_)) return 0;
    // A "PDFPath" that is present decides alone: a string is measured, another type counts as 0.
    // The declared size is used when the key is missing.
    if (const PlistValue* pdf = item_.get("PDFPath")) return pdf->string() ? measure(*pdf->string()) : 0;
    return declaredPdfSize(item_);
  }

  uint64_t mainFiles() const {
    uint64_t total = 0;
    if (const PlistValue* folder = item_.get("Install Files Folder"); folder && folder->string())
      total = saturatingAdd(total, measure(discPathConcatenated(s_.discRoot, *folder->string())));
    // Adds to the measured folder above and does not replace it: an item with both keys counts
    // both.
    if (const PlistValue* path = item_.get("Path"); path && path->string()) {
      std::string description = discPathAsComponent(s_.discRoot, *path->string());
      if (isFileAtPath(description))
        total = saturatingAdd(total, readItemDescription(description).expandedSize);
    }
    return total;
  }

  uint64_t imageLibrary() const {
    const PlistValue* rix = item_.get("RIX");
    if (!rix || !rix->string()) return 0;
    std::string folder = discPathConcatenated(s_.discRoot, *rix->string());
    std::string description =
        platform::appendPathComponent(folder, platform::lastPathComponent(folder) + ".plist");
    // The library is unpacked once per bundle, so a size of 500 with three bundles gives 1500, and
    // no bundles gives 0.
    return saturatingMultiply(readItemDescription(description).expandedSize,
                              stringArray(item_.get("NeedRIXBundle")).size());
  }

  uint64_t installedSubItems() const {
    uint64_t total = 0;
    const PlistValue::Array& subItems = subItemsOf(item_);
    for (size_t i = 0; i < subItems.size(); ++i) {
      if (!isSubItemInstalled(item_, i, s_.area, s_.zepInstall, s_.discRoot)) continue;
      std::string descriptionPath = discPathAsComponent(s_.discRoot, subItems[i].stringFor("SubItem"));
      ItemDescription description = readItemDescription(descriptionPath);
      // Files chosen by name are looked up in the description, and a name it does not list adds
      // nothing. Their sizes come on top of the description's own expanded size.
      for (const std::string& name : individualFileNames(item_, i)) {
        auto file = std::find_if(description.individualFiles.begin(), description.individualFiles.end(),
                                 [&](const IndividualFile& f) { return f.name == name; });
        if (file != description.individualFiles.end()) total = saturatingAdd(total, file->size);
      }
      total = saturatingAdd(total, description.expandedSize);
      // Two levels are taken off: for "/d/S/x/I.plist" the file looked for is "/d/S/Custom.plist".
      std::string custom = platform::appendPathComponent(
          platform::deletingLastPathComponent(platform::deletingLastPathComponent(descriptionPath)),
          "Custom.plist");
      if (isFileAtPath(custom))
        total = saturatingAdd(total, additionalSize(readDictionaryOrEmpty(custom).get("AdditionalSize")));
    }
    return total;
  }

  // What an update sets aside and puts back (Prj/engine/SharedComponents.h).
  uint64_t keptComponents() const {
    uint64_t total = 0;
    // An image library that this run installs is already counted by imageLibrary, so the old one
    // is measured only when it is not replaced.
    if (!isExactString(item_.get("numberWithRIXInstall"), "1")) {
      for (const std::string& entry : stringArray(item_.get("arrayWithDeleteRIX")))
        total = saturatingAdd(total, measure(entry));
    }
    std::string zepLib = item_.stringFor("ZEPLibSearchPath");
    if (!installsZEPLib(item_, s_.zepInstall) && !zepLib.empty()) {
      std::string library = platform::appendPathComponent(item_.stringFor("SearchPath"), zepLib);
      if (itemExists(library)) total = saturatingAdd(total, measure(library));
    }
    for (size_t i = 0; i < consideredSubItemCount(item_); ++i) {
      if (!keepsSubItem(item_, i, s_.area, s_.zepInstall, s_.discRoot)) continue;
      SubItemParts parts = subItemParts(item_, i, s_.discRoot);
      // Measures the same folder and names that saveSubItemsTemporary would move.
      for (const std::string& name : parts.names)
        total = saturatingAdd(total, measure(platform::appendPathComponent(parts.folder, name)));
    }
    return total;
  }

  const PlistValue& item_;
  const SizeSources& s_;
};

}  // namespace

uint64_t sizeCalculation(const PlistValue& item, const SizeSources& sources) {
  return Sizer(item, sources).size();
}

RunSizes calcSumSize(const PlistValue::Array& items, const SizeSources& sources) {
  RunSizes sizes;
  for (const PlistValue& item : items) {
    uint64_t s = sizeCalculation(item, sources);
    sizes.items.push_back(s);
    // items keeps the true 0 while the sum takes 1024 for it: sizes 0 and 5000 give a sum of 6024.
    // The list has one entry per item, in the same order.
    sizes.sum = saturatingAdd(sizes.sum, s == 0 ? kZeroItemSize : s);
  }
  return sizes;
}

}  // namespace ostrand
