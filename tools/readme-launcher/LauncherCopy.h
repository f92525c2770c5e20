// Makes a read-me launcher copy: the Leafwick program in a bundle of its own
// with one document (or one per language), the launcher's texts per language
// and, when given, the version the installer compares ("ReadMeVersion" in
// Contents/Resources/ReadMeInfo.plist).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace readme_launcher {

using StringTable = std::map<std::string, std::string>;

struct LauncherCopySpec {
  std::string executable;  // the built Leafwick program
  std::string output;      // ".../Name.app", replaced when it exists
  std::optional<std::string> version;
  std::string region = "en";  // CFBundleDevelopmentRegion
  // Language ("" for the resources folder itself) to document file.
  std::map<std::string, std::string> documents;
  // Language to texts; "name" and "extension" come from the language's
  // document (else the global one) unless given or fillDocumentKeys is off.
  std::map<std::string, StringTable> strings;
  bool fillDocumentKeys = true;
};

// A table of texts from an XML or binary property list (a dictionary of
// strings) or a JSON object of strings.
platform::Result<StringTable> parseStringTable(std::string_view bytes);

// "lang=value" into its two parts; no "=" means no language.
std::pair<std::string, std::string> splitLanguage(std::string_view argument);

platform::Status makeLauncherCopy(const LauncherCopySpec& spec);

}  // namespace readme_launcher
