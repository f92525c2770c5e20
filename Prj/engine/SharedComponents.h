// The rules of the shared components (the online-service library, the image
// library) and of the sub-items that an update keeps: which of them are set
// aside before the old copy is deleted and put back afterwards, and what a
// sub-item consists of on the disk. Functions of their arguments; only the
// item descriptions are read from the disc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Prj/engine/InstallList.h"

namespace ostrand {

// The temporary folders beside the install list.
inline constexpr const char* kZEPLibFolderName = "ZEPLib";
inline constexpr const char* kRIXFolderName = "RIX";
std::string subItemsFolderName(size_t index);  // "SubItems%d"

// The item is installed over an existing copy: "appExistsAtPath" is "true"
// and "numberWithMainAppInstall" is "1".
bool replacesExistingCopy(const PlistValue& item);
// The online-service library is installed in this run.
bool installsZEPLib(const PlistValue& item, int zepInstall);
// "ZEPLibSearchPath" names a library inside the application that this run
// does not replace.
bool keepsZEPLib(const PlistValue& item, int zepInstall);
// "RIX" names an image library and this run does not install it.
bool keepsRIX(const PlistValue& item);
// The library folder of the image library set aside: the folder of the first
// entry of "arrayWithDeleteRIX", and the names of the leading entries in it.
struct RIXFiles {
  std::string folder;
  std::vector<std::string> names;
};
RIXFiles rixFilesToKeep(const PlistValue& item);

// Sub-item index lies where the main installation deletes (below the search
// path or one of "DeleteFilesBeforeMainInstall") and is not installed now.
bool keepsSubItem(const PlistValue& item, size_t index, std::string_view area, int zepInstall,
                  std::string_view discRoot);
// The sub-items considered: those with an entry in "arrayWithSubItemInstall".
size_t consideredSubItemCount(const PlistValue& item);

// What sub-item index consists of on the disk: entries of one folder.
struct SubItemParts {
  std::string path;  // the resolved "SubItemSearchPath"
  std::string folder;
  std::vector<std::string> names;
};
SubItemParts subItemParts(const PlistValue& item, size_t index, std::string_view discRoot);

}  // namespace ostrand
