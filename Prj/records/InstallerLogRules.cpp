/*
 * Builds up the installer log in memory, without touching a file. addRecordedItem merges one item
 * at a time into the working creators and aliases, and applyExport sets those whole in the log
 * with the run's other values. The log may already hold keys from earlier exports, so some are set
 * only under a condition.
 */
#include "Prj/records/InstallerLogRules.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrand {

using platform::PlistValue;

int areaCode(const std::string& areaName) {
  static constexpr std::array<std::pair<const char*, int>, 6> kAreas = {
      {{"Japan", 0}, {"America", 1}, {"China", 2}, {"Europe", 3}, {"Asia", 4}, {"Oceania", 5}}};
  for (const auto& [name, code] : kAreas) {
    if (areaName == name) return code;
  }
  return 0;
}

void addRecordedItem(PlistValue& creators, PlistValue& aliases, const PlistValue& item,
                     const AliasMaker& makeAlias) {
  if (const PlistValue* signature = item.get("Signature")) {
    const PlistValue::Array* known = creators.array();
    if (!known || std::find(known->begin(), known->end(), *signature) == known->end())
      creators.append(*signature);
  }
  const PlistValue* handles = item.get("RecordAliasHandle");
  if (!handles || !handles->dict()) return;
  for (const auto& [key, path] : *handles->dict()) {
    if (!path.string()) continue;
    // When no alias can be made, the one already under the key stays.
    if (auto alias = makeAlias(*path.string())) aliases.set(key, PlistValue(std::move(*alias)));
  }
}

void applyExport(PlistValue& log, const ExportValues& values) {
  log.set("Korvid Utilities", values.creators);
  log.set("ApplicationPath", values.aliases);
  // An empty value leaves an earlier export's CCLInfo in the log.
  if (values.cclInfo.count() > 0) log.set("CCLInfo", values.cclInfo);
  log.set("ZEP_INSTALL", values.zepInstall);
  log.set("AREACODE", areaCode(values.areaName));
  if (values.installedSomething) {
    log.set("Region", values.areaName);
    const PlistValue* support = log.get("ZePSupport");
    // Once true, never set back to false.
    if (!support || !support->boolean().value_or(false)) log.set("ZePSupport", values.zepInstall);
  }
  // Set only as a pair, so that this export never leaves a new region beside an old country.
  if (values.defaultRegion && values.defaultCountry) {
    log.set("Region_forCCL", *values.defaultRegion);
    log.set("Country_forCCL", *values.defaultCountry);
  }
}

}  // namespace ostrand
