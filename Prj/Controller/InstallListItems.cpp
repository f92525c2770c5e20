#include "Prj/Controller/InstallListItems.h"

#include "Prj/engine/InstallList.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

platform::PlistValue::Array topLevelItemsOfInstallList(const std::string& xmlPath) {
  platform::PlistValue::Array items;
  auto list = platform::readPlistFile(platform::realPath(xmlPath));
  if (!list || !list->isDict()) return items;
  for (size_t i = 0;; ++i) {
    const platform::PlistValue* item = list->get(std::to_string(i));
    if (!item) break;
    // The rows are the run's own: only a non-empty "parentSignature" array
    // makes an item subordinate.
    if (!isSubordinate(*item)) items.push_back(*item);
  }
  return items;
}

}  // namespace ostrand
