// Frame-rate measurement and the timecode helpers shared by the clip and the
// ingest session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/movie/Movie.h"

// Measures the first video track: rate = samples × time scale ÷ display
// duration, frame duration = display duration ÷ samples. 0 or a movie error.
int32_t GT_GetSrcMovieFPS(const platform::movie::Movie* movie, double* frameRate, uint32_t* sampleCount,
                          uint32_t* timeScale, uint32_t* frameDuration);

// The 59.94 fps drop-frame label of a 60 fps frame count; 0 (and nothing
// written) when the count reaches 256 hours.
uint8_t convert60FPSDropFrameTimecode(uint32_t count, uint8_t* hours, uint8_t* minutes, uint8_t* seconds,
                                      uint8_t* frames);

namespace tavlo {

inline constexpr uint32_t kQTInvalidTrack = static_cast<uint32_t>(-2009);

struct VideoTiming {
  double frameRate = 0;
  uint32_t sampleCount = 0, timeScale = 0, frameDuration = 0;
};

// The timecode at the start of the movie, read from its first timecode
// track; nothing without one or when it cannot be read.
std::optional<platform::movie::Media::TimecodeAt> movieStartTimecode(const platform::movie::Movie& movie);

// Adds the timecode track a movie without one gets: 'tc64' samples at the
// video's time scale, drop frame at 29.97 fps, starting at the given time of
// day. With referenceFromVideo the first video track refers to it ('tmcd').
// False (and the movie unchanged) when the figures do not make a track.
bool addTimecodeTrack(platform::movie::Movie& movie, const VideoTiming& video, int hour, int minute,
                      int second, const std::string& sourceName, bool referenceFromVideo);

}  // namespace tavlo
