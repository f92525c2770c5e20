// The movie's poster image for a clip whose camera left no thumbnail: the
// video frame shown at the movie's poster time, decoded by the decompression
// session and handed out as JPEG bytes, the same kind of picture the image
// library develops from a thumbnail, so the host sees one kind of poster.
//
// The stages stay apart: picking the frame reads only the movie's header,
// edits and sample table; decoding goes through the session; the picture is
// turned into RGB with the matrix the movie's colour tags name and only then
// into JPEG's own full-range Y'CbCr.
//
// Runs on the caller's thread; it holds nothing between calls.
#pragma once

#include <cstdint>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/Movie.h"

namespace tavlo {

// The sample of the first video track shown at the movie's poster time (0
// when the poster time is 0 or lies at or beyond the movie's end), with its
// display time in the media's time scale.
struct PosterFrame {
  uint32_t sample = 0;
  int64_t displayTime = 0;
};
platform::Result<PosterFrame> posterFrame(const platform::movie::Movie& movie);

// The poster as JPEG bytes, the size of the movie's video track. An error
// (never a crash) when the movie has no video track or that frame cannot be
// decoded.
platform::Result<platform::Bytes> moviePosterImage(const platform::movie::Movie& movie);

}  // namespace tavlo
