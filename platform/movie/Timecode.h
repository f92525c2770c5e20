// Timecode definitions and records as the movie toolkit has them, and the
// conversions between records, frame numbers and text.
#pragma once

#include <cstdint>
#include <string>

namespace platform::movie {

inline constexpr uint32_t kTCDropFrame = 1, kTC24HourMax = 2, kTCNegTimesOK = 4, kTCCounter = 8;

struct TimecodeDefinition {
  uint32_t flags = 0;
  int32_t timeScale = 0;
  int32_t frameDuration = 0;
  uint8_t numFrames = 0;
  bool dropFrame() const { return flags & kTCDropFrame; }
  bool operator==(const TimecodeDefinition&) const = default;
};

struct TimecodeRecord {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  bool operator==(const TimecodeRecord&) const = default;
};

// The frame number of a record under a definition. Drop-frame definitions
// skip numFrames/15 labels (2 at 30 fps) at each minute not divisible by 10.
int64_t timecodeToFrameNumber(const TimecodeDefinition& def, const TimecodeRecord& rec);
// The record of a frame number; with the 24-hour flag the hours wrap.
TimecodeRecord frameNumberToTimecode(const TimecodeDefinition& def, int64_t frame);
// "HH:MM:SS:FF", with ';' before the frames for drop-frame definitions.
std::string timecodeToString(const TimecodeDefinition& def, const TimecodeRecord& rec);

}  // namespace platform::movie
