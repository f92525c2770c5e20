// The benchmark's card: copies of one camera-like 1080p movie (29.97p,
// B-frames, stereo PCM, no timecode track) with thumbnails in DCIM/100KORVD.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace import_bench {

// Writes root/DCIM/100KORVD/KV_0001.MOV ... (clips copies) and returns the
// path of the first movie. A card already there with that many clips is kept.
platform::Result<std::string> makeCameraCard(const std::string& root, int frames, int clips);

}  // namespace import_bench
