#include "Prj/Controller/InstallListItems.h"

#include "platform/foundation/SystemRoot.h"

namespace ostrand {

platform::PlistValue::Array topLevelItemsOfInstallList(const std::string& xmlPath) {
  platform::PlistValue::Array items;
  auto list = platform::readPlistFile(platform::realPath(xmlPath));
  if (!list || !list->isDict()) return items;
  for (size_t i = 0;; ++i) {
    const platform::PlistValue* item = list->get(std::to_string(i));
    if (!item) break;
    const platform::PlistValue* parent = item->get("parentSignature");
    if (!parent || (parent->string() && parent->string()->empty())) items.push_back(*item);
  }
  return items;
}

}  // namespace ostrand
