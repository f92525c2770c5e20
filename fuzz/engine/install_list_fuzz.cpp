// An install list (or an item description) from outside: parsed, checked,
// and every reading and rule of the engine applied to each item. None may
// crash, whatever the values' kinds.
#include <cstddef>
#include <cstdint>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = platform::parsePlist(data, size);
  if (!root) return 0;
  (void)ostrand::parseItemDescription(*root);
  auto items = ostrand::installListItems(*root, "fuzz");
  if (!items) return 0;
  const ostrand::Languages languages{"English", "en"};
  for (const platform::PlistValue& item : *items) {
    (void)ostrand::displayName(item, languages);
    std::string search = ostrand::effectiveSearchPath(item, languages.langCode);
    (void)ostrand::itemKindOf(search);
    (void)ostrand::declaredPdfSize(item);
    (void)ostrand::mainSelected(item);
    if (const platform::PlistValue* launchMe = item.get("LaunchMe"))
      (void)ostrand::launchPathOf(*launchMe, "/D");
    const auto& subItems = ostrand::subItemsOf(item);
    for (size_t i = 0; i < subItems.size() + 1; ++i) {
      (void)ostrand::isSubItemInstalled(item, i, "Europe", 1, subItems.empty() ? nullptr : &subItems[0]);
      (void)ostrand::individualFileNames(item, i);
      if (i < subItems.size()) (void)ostrand::resolvedSubItemPath(subItems[i], search, i % 2 == 0);
    }
    (void)ostrand::isSupportedCountry("Europe", item.get("SupportRegions"), 0, item.get("ZePOnly"));
  }
  (void)ostrand::topLevelItems(*items);
  return 0;
}
