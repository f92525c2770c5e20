// Writes a movie as a self-contained QuickTime file: 'ftyp', one 'mdat'
// holding every sample of every track, then 'moov'. serializeMovie and
// writeMovieFile write an in-memory movie whole (one chunk per sample), for
// the small movies this system makes (timecode tracks); MovieFileWriter
// streams a long movie to its file as its samples arrive.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/movie/Movie.h"

namespace platform::movie {

Result<Bytes> serializeMovie(const Movie& movie);
// Written whole through a temporary file and a rename.
Status writeMovieFile(const std::string& path, const Movie& movie);

// A movie written sample by sample under a hidden temporary name beside its
// path ("." + name + ".part-XXXXXX"); finish() writes 'moov', flushes the file
// to the disk and renames it into place, so the movie appears only complete.
// A writer destroyed (or abandoned) unfinished removes its temporary file.
// The 'mdat' has a 64-bit size and chunk offsets past 4 GiB become 'co64', so
// long uncompressed video fits. One thread at a time.
class MovieFileWriter {
 public:
  static Result<std::unique_ptr<MovieFileWriter>> create(const std::string& path);
  // Removes the temporary files of writers that were killed before they
  // could remove their own: the regular files ".NAME.part-XXXXXX" of folder
  // last changed before notAfter (the start of the caller's own run, so
  // that no writer of it loses its file). The number removed.
  static int removeAbandonedParts(const std::string& folder, const struct timespec& notAfter);
  ~MovieFileWriter();
  MovieFileWriter(const MovieFileWriter&) = delete;
  MovieFileWriter& operator=(const MovieFileWriter&) = delete;

  // The header (time scale, dates) before finish(); durations are computed.
  MovieHeader& header() { return movie_.header; }
  // Adds a track with its media's handler, time scale and sample
  // description; its samples come through appendChunk. Returns its index.
  // A track id of 0 becomes its position plus one.
  size_t addTrack(Track track);
  Track& track(size_t index) { return movie_.tracks[index]; }
  // Appends one chunk: `samples` samples of `sampleSize` bytes each (0: one
  // sample of the whole chunk), each lasting `duration` media units.
  Status appendChunk(size_t track, ByteSpan bytes, uint32_t samples, uint32_t sampleSize, uint32_t duration,
                     bool sync = true);
  // A text item of the movie's user data ('\xA9mod', '\xA9day', ...).
  void addUserDataText(uint32_t type, std::string text);
  uint64_t bytesWritten() const { return position_; }
  // Writes 'moov' and renames the file into place; on failure the temporary
  // file is removed.
  Status finish();
  // Closes and removes the temporary file now (an interrupted transfer).
  void abandon();
  const std::string& temporaryPath() const { return temp_; }

 private:
  MovieFileWriter() = default;
  struct TrackState;
  std::string path_, temp_;
  UniqueFd fd_;
  bool finished_ = false;
  uint64_t mdatStart_ = 0, position_ = 0;
  Movie movie_;
  std::vector<std::unique_ptr<TrackState>> tracks_;
  std::vector<std::pair<uint32_t, std::string>> userData_;
};

}  // namespace platform::movie
