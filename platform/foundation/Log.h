// Diagnostics to the system log (syslog) and to the journal when there is
// one (else to standard error, as "identity[pid]: text"), with fixed formats
// passed through the safe formatter, so a format never reads an argument it
// was not given. Tests capture the lines through a sink instead.
// OSTRAND_JOURNAL_SOCKET names another journal socket (for tests).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Format.h"

namespace platform {

enum class LogLevel { Error, Warning, Notice, Info, Debug };

void logText(LogLevel level, std::string_view text);

template <typename... Args>
void logFormat(LogLevel level, std::string_view fmt, Args&&... args) {
  logText(level, format(fmt, std::forward<Args>(args)...));
}

// The identity under which lines are written ("Tavlo", "Ostrand"); default is
// the program's name.
void setLogIdentity(std::string identity);

// Replaces syslog by sink (nullptr restores syslog). Thread-safe.
void setLogSink(std::function<void(LogLevel, const std::string&)> sink);

}  // namespace platform
