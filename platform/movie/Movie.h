// A QuickTime movie as the plug-in sees it: the movie header, its tracks and
// their media, each media with its first sample description and its sample
// table, and the sample bytes behind them. Movies are values: a copy shares
// the (immutable) sample data and may be edited on its own, which is how a
// timecode track is added in memory and how a preview copy disables one.
//
// Thread use: a Movie is not synchronised; one thread at a time edits it.
// Reading samples of an unedited movie from several threads is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/Atom.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/SampleTable.h"
#include "platform/movie/Timecode.h"

namespace platform::movie {

// Seconds between 1904-01-01 (the movie epoch) and 1970-01-01.
inline constexpr int64_t kMovieEpochToUnix = 2082844800;

struct MovieHeader {
  uint32_t timeScale = 600;
  uint64_t duration = 0;
  uint64_t creationTime = 0;  // seconds since 1904-01-01, as the camera wrote them
  uint64_t modificationTime = 0;
  uint32_t posterTime = 0;  // the movie time of the poster image
  uint32_t nextTrackID = 1;
};

struct TrackReference {
  uint32_t type = 0;
  std::vector<uint32_t> trackIDs;
};

struct Edit {
  uint64_t trackDuration = 0;  // in the movie's time scale
  int64_t mediaTime = 0;       // -1 for an empty edit
  double rate = 1.0;
};

struct Media {
  uint32_t handlerType = 0;  // 'vide', 'soun', 'tmcd', ...
  uint32_t timeScale = 0;
  uint64_t duration = 0;  // as 'mdhd' states it
  uint16_t language = 0;
  std::optional<SampleDescription> description;
  SampleTable samples;
  std::shared_ptr<DataSource> data;

  uint32_t sampleCount() const { return samples.sampleCount(); }
  int64_t displayStartTime() const { return samples.displayStartTime(); }
  // Display duration: from the display start to the end of the last shown sample.
  int64_t displayDuration() const { return samples.displayEndTime() - samples.displayStartTime(); }
  int64_t decodeDuration() const { return samples.decodeDuration(); }

  Result<Bytes> sampleBytes(uint32_t sample) const;

  // A run of sound sample frames: at most maxFrames starting at media time
  // t, never crossing into a sample description other than the first.
  struct SoundRun {
    Bytes bytes;
    int64_t startTime = 0;
    uint32_t frameDuration = 1;
    uint32_t frames = 0;
  };
  Result<SoundRun> soundFrames(int64_t t, uint32_t maxFrames) const;

  // The timecode at media time t of a timecode media: frame number (the
  // sample's counter plus the frames elapsed within the sample), definition
  // and record.
  struct TimecodeAt {
    int64_t frameNumber = 0;
    TimecodeDefinition definition;
    TimecodeRecord record;
  };
  Result<TimecodeAt> timecodeAtTime(int64_t t) const;
};

struct Track {
  uint32_t id = 0;
  uint32_t flags = 0x1 | 0x2;  // enabled, in movie
  uint64_t duration = 0;       // in the movie's time scale
  double width = 0, height = 0;
  std::vector<TrackReference> references;
  std::vector<Edit> edits;
  Media media;

  bool enabled() const { return flags & 0x1; }
  void setEnabled(bool on) { flags = on ? (flags | 0x1) : (flags & ~0x1u); }
  uint32_t kind() const { return media.handlerType; }
};

class Movie {
 public:
  static Result<Movie> open(const std::string& path);
  static Result<Movie> fromSource(std::shared_ptr<DataSource> source);

  MovieHeader header;
  std::vector<Track> tracks;

  // The first track of a kind ('vide', 'soun', 'tmcd'), or nullptr.
  Track* firstTrack(uint32_t kind);
  const Track* firstTrack(uint32_t kind) const;
  // The creation time in seconds since 1970, taken as written.
  int64_t creationTimeUnix() const { return static_cast<int64_t>(header.creationTime) - kMovieEpochToUnix; }
  // The media time shown at a movie time through the track's edits; nothing
  // in an empty edit or past the last one.
  std::optional<int64_t> mediaTimeAt(const Track& track, int64_t movieTime) const;
  // The movie's box: the largest track dimensions.
  std::pair<double, double> boxSize() const;

  // Adds a timecode track whose one sample (the frame number of `start`
  // under `def`) lasts `duration` media units of time scale `timeScale`,
  // with its data in memory. Returns the new track's id.
  uint32_t addTimecodeTrack(const TimecodeDefinition& def, uint32_t timeScale, const TimecodeRecord& start,
                            uint32_t duration, uint32_t dataFormat, const std::string& sourceName);
};

}  // namespace platform::movie
