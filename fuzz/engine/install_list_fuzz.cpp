// An install list (or an item description) from outside: parsed, checked,
// and every reading and rule of the engine applied to each item. None may
// crash, whatever the values' kinds.
#include <cstddef>
#include <cstdint>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemRules.h"
#include "platform/foundation/Discard.h"

// Parses one input as a property list and feeds the same root to two readers: the item description
// parser, whose result is dropped, and the install list reader, whose items drive the rest. Input
// that either the plist parser or the list reader refuses ends early with 0, so the per-item rules
// run only on lists that were accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = platform::parsePlist(data, size);
  if (!root) return 0;
  platform::discard(ostrand::parseItemDescription(*root), "only a crash counts");
  auto items = ostrand::installListItems(*root, "fuzz");
  if (!items) return 0;
  const ostrand::Languages languages{"English", "en"};
  for (const platform::PlistValue& item : *items) {
    platform::discard(ostrand::displayName(item, languages), "only a crash counts");
    // Kept rather than discarded because the kind check and the sub-item path resolution below
    // both take it.
    std::string search = ostrand::effectiveSearchPath(item, languages.langCode);
    platform::discard(ostrand::itemKindOf(search), "only a crash counts");
    platform::discard(ostrand::declaredPdfSize(item), "only a crash counts");
    platform::discard(ostrand::mainSelected(item), "only a crash counts");
    if (const platform::PlistValue* launchMe = item.get("LaunchMe"))
      platform::discard(ostrand::launchPathOf(*launchMe, "/D"), "only a crash counts");
    const auto& subItems = ostrand::subItemsOf(item);
    // Runs one index past the end on purpose: three sub-items give i = 0 to 3, and an empty list
    // still gives one pass with i = 0 and a null sub-item.
    for (size_t i = 0; i < subItems.size() + 1; ++i) {
      platform::discard(
          ostrand::isSubItemInstalled(item, i, "Europe", 1, subItems.empty() ? nullptr : &subItems[0]),
          "only a crash counts");
      platform::discard(ostrand::individualFileNames(item, i), "only a crash counts");
      // The extra pass must stop here, since subItems[i] would read beyond the list; the parity of
      // i exercises both values of the flag.
      if (i < subItems.size())
        platform::discard(ostrand::resolvedSubItemPath(subItems[i], search, i % 2 == 0),
                          "only a crash counts");
    }
    platform::discard(
        ostrand::isSupportedCountry("Europe", item.get("SupportRegions"), 0, item.get("ZePOnly")),
        "only a crash counts");
  }
  platform::discard(ostrand::topLevelItems(*items), "only a crash counts");
  return 0;
}
