// A movie in a temporary file holding one timecode track: the rebuilt full
// rate track of a 50p or 60p movie whose own track counts at half rate. The
// file is created exclusively in a private folder made for it under the
// temporary folder (TMPDIR, else /tmp), and both are deleted when the object
// goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/UniqueFd.h"
#include "platform/movie/Movie.h"

class TempMovie {
 public:
  // Nothing when the temporary file cannot be created.
  static std::unique_ptr<TempMovie> init();
  ~TempMovie();
  TempMovie(const TempMovie&) = delete;
  TempMovie& operator=(const TempMovie&) = delete;

  bool addTimecodeTrackMediaWithVideoMediaTimeScale(
      uint32_t videoTimeScale, uint32_t videoMediaDuration, uint32_t videoFrameDuration, bool dropFrame,
      const platform::movie::TimecodeRecord& firstFrameTimeRecord);
  int32_t getTimeCodeAtTime(int64_t mediaTime, int64_t* frameNum, platform::movie::TimecodeDefinition* def,
                            platform::movie::TimecodeRecord* record, char* text, size_t bufferSize);

  const std::string& path() const { return _dataRef; }

 private:
  TempMovie() = default;
  bool createMovFile();

  std::string _folder;   // the private folder holding it
  std::string _dataRef;  // the temporary file's path
  uint32_t _dataRefType = platform::movie::fourcc("alis");
  platform::UniqueFd _dataHandler;  // the open file
  std::optional<platform::movie::Movie> _movie;
  const platform::movie::Media* _timeCodeMedia = nullptr;
};
