// The progress indicators in the transcript, so that the log of an
// unattended run shows how it went: {"kind":"progress","indicator":"item" or
// "run","value":…,"time":…} whenever a bar's value changes, at most ten lines
// a second for each bar (its empty and full values are always written).
#pragma once

#include <string>

namespace ostrand {

void transcriptIndicator(const char* indicator, double value, const std::string& timeText);

}  // namespace ostrand
