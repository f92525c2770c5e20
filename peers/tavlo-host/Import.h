// tavlo-host import: a camera card (or a folder of cards) to playable
// QuickTime movies, through the plug-in as a host's transfer makes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

inline constexpr const char* kImportUsage =
    "  import CARD_OR_FOLDER --out DIR [--clips NAME,...] [--in T] [--out-point T]\n"
    "         [--codec 2vuy|prores] [--jobs N] [--json] [--verbose]\n"
    "                    imports every clip of every card found in CARD_OR_FOLDER\n"
    "                    (or only the named ones: clip names, clip IDs or movie file\n"
    "                    names) as DIR/NAME.mov with DIR/NAME.json beside it: the\n"
    "                    delivered pictures ('2vuy', or ProRes 422), the sound as PCM,\n"
    "                    a timecode track and the clip's metadata. T is seconds, as a\n"
    "                    number or N/D; the transfer stops at the out point. Shows a\n"
    "                    bar per clip and for the card on standard error (--json: JSON\n"
    "                    lines on standard output instead) and a summary at the end.\n"
    "                    Clips go in parallel, N at a time (default: by processors).\n"
    "                    Exit status 1 when a clip failed, 130 when interrupted.\n";

// 0 every clip imported, 1 a clip failed (or bad input), 2 usage error, 130
// interrupted. Transfers on worker threads while the calling (main) thread
// runs the main run loop.
// The status to end with before the plug-in is loaded: 0 after --help or
// --version, 2 after a usage error (told on standard error); nothing when
// the options are good.
std::optional<int> checkImportOptions(const std::vector<std::string>& args);

int runImport(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args);
