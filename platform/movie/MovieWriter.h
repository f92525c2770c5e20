// Writes a movie as a self-contained QuickTime file: 'ftyp', one 'mdat'
// holding every sample of every track (one chunk per sample), then 'moov'.
// Meant for the small movies this system makes (timecode tracks), not for
// re-muxing long video.
#pragma once

#include <string>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/Movie.h"

namespace platform::movie {

Result<Bytes> serializeMovie(const Movie& movie);
// Written whole through a temporary file and a rename.
Status writeMovieFile(const std::string& path, const Movie& movie);

}  // namespace platform::movie
