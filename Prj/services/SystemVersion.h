// The system version as Gestalt's 'sysv' selector gives it (0x1095 for
// 10.9.5): the setting OSTRAND_SYSTEM_VERSION ("10.9.5" by default), with the
// minor and bug-fix figures capped at 9 as the selector does.
#pragma once

#include <cstdint>
#include <optional>

std::optional<uint32_t> gestaltSystemVersion();
