/*
 * Joins the launch arguments to the bundle's string tables: the first use of the shared instance
 * fixes the language, and each lookup builds its table name from it.
 */
#include "Prj/services/SIResource.h"

#include "Prj/services/ProcessArguments.h"
#include "platform/foundation/Bundle.h"

namespace ostrand {

SIResource& SIResource::sharedSIResource() {
  static SIResource instance(languageFromArguments(processArguments()));
  return instance;
}

SIResource::SIResource(std::string language, std::shared_ptr<platform::Bundle> bundle)
    : _language(std::move(language)), bundle_(bundle ? std::move(bundle) : platform::Bundle::main()) {}

std::string SIResource::TRMString(std::string_view key) const {
  if (!bundle_) return std::string(key);
  return bundle_->localizedString(key, {}, "Localizable_" + _language);
}

std::string SIResource::languageFromArguments(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The first "/lang" decides: "/lang" "ja" gives "ja", while a "/lang" in last place gives
    // "en".
    if (args[i] == "/lang") return i + 1 < args.size() ? args[i + 1] : "en";
  }
  return "en";
}

}  // namespace ostrand
