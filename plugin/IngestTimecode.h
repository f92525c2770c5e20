// The ingest session's timecode: decided once when the session opens its
// movie, then stamped into every delivered record. High-frame-rate movies
// whose own track counts at half rate are delivered either as a 60 fps
// drop-frame count (59.94p) or from a rebuilt full-rate track in a temporary
// movie (50p, 60p); a movie without a track gets one made from the recording
// time of day. Owned by the ingest session and used on its delivery thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/movie/Movie.h"
#include "platform/radhost/MIORAD.h"
#include "plugin/TempMovie.h"

class IngestTimecode {
 public:
  // Prepares the movie just opened for the clip at path; may add a timecode
  // track to it. createDate is the clip's recording date, when known.
  void prepare(platform::movie::Movie& movie, const std::string& path,
               std::optional<radhost::Date> createDate);
  // Fills the time scales (offsets 36 and 92: the video's, the scale of the
  // record's times) and the timecode fields of the record of the frame
  // displayed at displayTime (video media units).
  // False when the movie's own timecode cannot be read: the media ends.
  bool fill(MIORADPlugInMediaSpecifier& record, const platform::movie::Movie& movie, int64_t displayTime,
            int64_t durationPerFrame);
  // Back to the state before prepare (the temporary movie is deleted).
  void reset();

  bool firstFrameTimecodeValueValid() const { return _bFirstFrameTimecodeValueValid; }
  int32_t firstFrameTimecodeValue() const { return _firstFrameTimecodeValue; }
  bool sixtyFPSDropFrame() const { return _b60FPSDropFrameTimecode; }
  uint8_t dropFrame() const { return _bDropFrame; }
  const TempMovie* tempMovie() const { return _tempMovie.get(); }

 private:
  bool _bFirstFrameTimecodeValueValid = false;
  int32_t _firstFrameTimecodeValue = 0;
  bool _b60FPSDropFrameTimecode = false;
  uint8_t _bDropFrame = 0;
  std::unique_ptr<TempMovie> _tempMovie;
};
