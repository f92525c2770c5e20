// The clip properties a host shows, as JSON: the harness's "clips" listing
// and the side-car file of an imported clip.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

nlohmann::json toJson(const platform::PlistValue& v);
// Every property of the clip, its preview movie's tracks included.
nlohmann::json clipJson(radhost::MIORADClipDataSourceProtocol& clip);
// "YYYY-MM-DDTHH:MM:SSZ", or null.
nlohmann::json isoDate(const std::optional<radhost::Date>& date);

}  // namespace tavlo_host
