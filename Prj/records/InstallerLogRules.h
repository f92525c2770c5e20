// The installer log's rules, apart from the file: what one recorded item adds
// to the working copies, and what the export sets in the log.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace ostrand {

inline constexpr const char* _INSTALLER_LOG_PATH = "/Library/Preferences/com.korvid.ic_installer.plist";

// "Japan" 0, "America" 1, "China" 2, "Europe" 3, "Asia" 4, "Oceania" 5;
// any other name (compared exactly) 0.
int areaCode(const std::string& areaName);

// The item's "Signature" joins the creators once; each "RecordAliasHandle"
// path that makes an alias replaces the alias under its key.
using AliasMaker = std::function<std::optional<platform::Bytes>(const std::string& path)>;
void addRecordedItem(platform::PlistValue& creators, platform::PlistValue& aliases,
                     const platform::PlistValue& item, const AliasMaker& makeAlias);

struct ExportValues {
  const platform::PlistValue& creators;
  const platform::PlistValue& aliases;
  const platform::PlistValue& cclInfo;
  bool zepInstall = false;
  std::string areaName;
  bool installedSomething = false;
  std::optional<std::string> defaultRegion;
  std::optional<std::string> defaultCountry;
};

// Sets the export's keys in the log; every other key stays as it is.
void applyExport(platform::PlistValue& log, const ExportValues& values);

}  // namespace ostrand
