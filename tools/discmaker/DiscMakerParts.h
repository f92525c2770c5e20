// The maker's own pieces shared by its files (not part of its interface).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tools/discmaker/DiscMaker.h"

namespace discmaker {

platform::Status writePlistAt(const std::string& logical, const platform::PlistValue& value);
platform::Status writeTextAt(const std::string& logical, std::string_view text);
platform::Status makeItemEntry(const std::string& disc, const nlohmann::json& entry, const Options& options);
// The sub-item extras, custom bundles, read-me launchers and the pre-install
// list (DiscMakerExtras.cpp).
platform::Status makeExtras(const nlohmann::json& description, const Options& options);

}  // namespace discmaker
