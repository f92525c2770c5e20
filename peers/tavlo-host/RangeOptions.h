// The options ingest and import share, declared once so that both commands
// take a folder and a clip range the same way: an in point one of them
// accepted and the other refused would make the same range mean two things.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

// --out DIR, --in T and --out-point T, to put first in a command's table.
std::vector<platform::OptionSpec> rangeOptions(std::vector<platform::OptionSpec> more);

// Seconds as a decimal number ("1.5") or a quotient ("1001/30000"); no
// negative time, no zero or negative denominator.
bool parseClipTime(const std::string& text, MIORADTime64Specification& time);

}  // namespace tavlo_host
