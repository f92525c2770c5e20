// Post-processing of movies the ffmpeg command line wrote: what the camera
// writes and ffmpeg does not (clean aperture, the maker's atoms in the
// movie's user data, half-rate timecode tracks). Works on the whole file in
// memory; the movie atom must follow the media data, as ffmpeg writes it, so
// that inserting into it moves no sample.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/ByteCursor.h"
#include "platform/movie/Timecode.h"

namespace cardmaker {

using platform::Bytes;

// An atom of the given type and payload.
Bytes makeAtom(uint32_t type, const Bytes& payload);
inline Bytes makeAtom(const char (&type)[5], const Bytes& payload) {
  return makeAtom(platform::movie::fourcc(type), payload);
}
// The parts one after the other (atoms side by side, or a payload built of fields).
Bytes concat(std::initializer_list<Bytes> parts);

// Appends an extension atom ('clap', 'pasp', ...) to the first video sample
// description.
platform::Status appendToVideoSampleEntry(Bytes& movie, const Bytes& atom);
// Puts atoms at the start of 'moov' › 'udta', creating 'udta' when needed.
platform::Status prependToUserData(Bytes& movie, const Bytes& atoms);
// Rewrites the first timecode track's definition and its first sample.
platform::Status patchTimecode(Bytes& movie, const platform::movie::TimecodeDefinition& def,
                               uint32_t frameNumber);

// Gives the first timecode track's media another time scale, its durations
// rescaled (its definition unchanged): how another tool may re-wrap a copy.
platform::Status rescaleTimecodeMedia(Bytes& movie, uint32_t timeScale);

}  // namespace cardmaker
