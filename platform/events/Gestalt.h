// Gestalt: only the system-version selector 'sysv', answered from the setting
// OSTRAND_SYSTEM_VERSION ("10.9.5", or a number such as "0x1095"), in the
// original's packed form: major in the high byte as two decimal digits, then
// minor and bug-fix figures of one digit each (capped at 9, as the original
// answers for later systems).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/events/AEDesc.h"

namespace platform {

inline constexpr OSType gestaltSystemVersion = fourCharCode("sysv");
inline constexpr OSErr gestaltUndefSelectorErr = -5551;
inline constexpr const char* kDefaultSystemVersion = "10.9.5";

OSErr Gestalt(OSType selector, int32_t* response);

// "10.9.5" to 0x1095; nullopt for text that is no version.
std::optional<int32_t> packSystemVersion(std::string_view text);

}  // namespace platform
