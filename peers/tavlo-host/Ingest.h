// tavlo-host ingest: plays the host's transfer of one clip.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

inline constexpr const char* kIngestUsage =
    "  ingest MOVIE --out DIR [--in T] [--out-point T] [--max-frames K]\n"
    "  ingest CARD --clip ID|NAME --out DIR [...]\n"
    "                    transfers one clip: DIR/video.uyvy (the delivered '2vuy'\n"
    "                    pictures back to back), DIR/audio.raw (the delivered sound\n"
    "                    bytes), DIR/deliveries.jsonl (one line per call: the record's\n"
    "                    fields) and DIR/format.json (picture, colour tags, sound);\n"
    "                    prints a summary. In and out points are seconds, as a\n"
    "                    number or N/D.\n";

// 0 success, 1 failure, 2 usage error. Runs the transfer on a worker thread
// while the calling (main) thread runs the main run loop.
// The status to end with before the plug-in is loaded: 0 after --help or
// --version, 2 after a usage error (told on standard error); nothing when
// the options are good.
std::optional<int> checkIngestOptions(const std::vector<std::string>& args);

int runIngest(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args);
