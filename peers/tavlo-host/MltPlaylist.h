// tavlo-host mlt: a card as an editors' playlist document, one producer of
// the plug-in's clip per clip.
#pragma once

#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

inline constexpr const char* kMltUsage =
    "  mlt CARD [--out FILE.mlt]\n"
    "                    the card's clips as an MLT XML playlist of \"tavlo\"\n"
    "                    producers, in the plug-in's order (standard output\n"
    "                    without --out; the file appears only complete).\n";

// 0 success, 1 failure, 2 usage error. Runs on the main thread.
int runMlt(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args);
