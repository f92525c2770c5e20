// The rules of the install list that depend on the user's area and the
// online-service switch, and the item descriptions of the archives. All are
// functions of their arguments; only the readers touch files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Prj/engine/InstallList.h"

namespace ostrand {

// The area's own entry of a support dictionary: a number (a boolean counts)
// whose integer value is not 1 rules the area out; anything else decides
// nothing.
bool isSupportedRegion(std::string_view area, const PlistValue* support);

// Whether something restricted to regions and to the online service applies
// to this run: area A, support dictionary S, switch z (_ZEP_INSTALL) and the
// old key k ("ZePOnly", a truth value).
bool isSupportedCountry(std::string_view area, const PlistValue* support, int zepInstall,
                        const PlistValue* oldZePKey);

// Whether sub-item index of item is installed in this run. subItemInfo is the
// sub-item's information plist ("SubItemPlist") when it has one, else
// nullptr.
bool isSubItemInstalled(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                        const PlistValue* subItemInfo);
// The same, reading the information plist from the disc.
bool isSubItemInstalled(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                        std::string_view discRoot);

// The sub-item dictionaries of "SubItems" (empty when absent).
const PlistValue::Array& subItemsOf(const PlistValue& item);
// The names of "arrayWithSubItemData"[index]; non-empty means individual-files mode.
std::vector<std::string> individualFileNames(const PlistValue& item, size_t index);

struct IndividualFile {
  std::string name;
  uint64_t size = 0;
};

// An archive's item description.
struct ItemDescription {
  std::string formatVersion;                 // "1.0": one top-level entry
  std::vector<std::string> compressedItems;  // the top-level entries otherwise
  uint64_t expandedSize = 0;
  std::vector<IndividualFile> individualFiles;
  std::string mainItemVersion;

  bool singleEntry() const { return formatVersion == "1.0"; }
};
ItemDescription parseItemDescription(const PlistValue& description);
ItemDescription readItemDescription(const std::string& path);
// What the archive of the description at path may write when extracted: its
// "expandedSize" with a margin for the attributes and forks that come with
// it; 0 (the tool's own cap) when it declares none. An archive that expands
// far beyond its declaration is damaged or hostile.
uint64_t extractionCap(uint64_t expandedSize);
uint64_t extractionCapOf(const std::string& descriptionPath);

// The destination folders whose growth the progress display measures: the
// effective search path alone without "Copy Destination Folder"; otherwise
// that folder and the parent folder of every installed sub-item, nested
// entries folded into the outermost one.
std::vector<std::string> destinationList(const PlistValue& item, std::string_view effectiveSearchPath,
                                         std::string_view area, int zepInstall, std::string_view discRoot);

// The size a PDF item declares without "PDFPath": "Size" in MiB, 0 without it.
uint64_t declaredPdfSize(const PlistValue& item);

}  // namespace ostrand
