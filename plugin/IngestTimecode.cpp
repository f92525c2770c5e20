/*
 * Chooses one of three timecode sources for a movie and stamps frames from it. prepare must run
 * before fill, since it either records a doubled start count, builds a temporary full-rate track,
 * or adds a track to a movie that has none. fill tests for these in the same order and falls back
 * to the movie's own track. reset must come between two movies, because prepare does not clear
 * what an earlier one left.
 */
#include "plugin/IngestTimecode.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "plugin/GT_Utils.h"
#include "plugin/Tavlo_RIXImageObject.h"

using namespace platform::movie;

void IngestTimecode::prepare(Movie& movie, const std::string& path, std::optional<radhost::Date> createDate) {
  const Track* video = movie.firstTrack(fourcc("vide"));
  if (movie.firstTrack(fourcc("tmcd"))) {
    auto at = tavlo::movieStartTimecode(movie);
    if (!at) return;
    const TimecodeDefinition& d = at->definition;
    if (d.timeScale == 60000 && d.numFrames == 30 && d.dropFrame()) {
      // The track counts 30 frames a second and the record 60, so the start count is doubled:
      // frame 1800 becomes 3600.
      _firstFrameTimecodeValue = static_cast<int32_t>(2 * at->frameNumber);
      _bFirstFrameTimecodeValueValid = true;
      _b60FPSDropFrameTimecode = true;
    } else if ((d.timeScale == 60000 && d.numFrames == 30) || (d.timeScale == 50000 && d.numFrames == 25)) {
      _bFirstFrameTimecodeValueValid = true;
      _bDropFrame = d.dropFrame() ? 1 : 0;
      _tempMovie = TempMovie::init();
      if (_tempMovie && video) {
        TimecodeRecord first = at->record;
        // Seconds and larger fields stay the same at full rate; only the frames field doubles, so
        // frame 12 becomes 24.
        first.frames = static_cast<uint8_t>(first.frames * 2);
        const Media& m = video->media;
        if (!_tempMovie->addTimecodeTrackMediaWithVideoMediaTimeScale(
                m.timeScale, static_cast<uint32_t>(m.displayDuration()),
                m.samples.decodeDuration(1).value_or(0), d.dropFrame(), first)) {
          // Without the temporary movie, fill reads the movie's own track instead.
          _tempMovie.reset();
        }
      }
    }
    // A movie that has a timecode track is never given a second one.
    return;
  }
  tavlo::VideoTiming timing;
  GT_GetSrcMovieFPS(&movie, &timing.frameRate, &timing.sampleCount, &timing.timeScale, &timing.frameDuration);
  if (!createDate) {
    std::string thm = platform::deletingPathExtension(path) + ".THM";
    if (auto image = Tavlo_RIXImageObject::initWithFile(path, thm)) createDate = image->getCreationDate();
  }
  std::tm start{};
  // If neither the caller nor the image object gives a date, the track starts at 00:00:00.
  if (createDate) {
    // Rounding down keeps a fractional time before 1970 in its own second: -0.5 becomes -1, where
    // a plain cast would give 0.
    std::time_t t = static_cast<std::time_t>(std::floor(createDate->secondsSince1970));
    localtime_r(&t, &start);
  }
  tavlo::addTimecodeTrack(movie, timing, start.tm_hour, start.tm_min, start.tm_sec,
                          platform::deletingPathExtension(platform::lastPathComponent(path)),
                          /*referenceFromVideo=*/false);
}

bool IngestTimecode::fill(MIORADPlugInMediaSpecifier& record, const Movie& movie, int64_t displayTime,
                          int64_t durationPerFrame) {
  const Track* video = movie.firstTrack(fourcc("vide"));
  const int32_t t = static_cast<int32_t>(displayTime);
  const int32_t start = video ? static_cast<int32_t>(video->media.displayStartTime()) : 0;
  const int32_t videoScale = video ? static_cast<int32_t>(video->media.timeScale) : 0;
  if (_b60FPSDropFrameTimecode) {
    record.mVideoTimeScale = record.mAudioTimeScale = videoScale;
    // Whole frames since the first displayed one. With 1001 units a frame, an offset of 10010 is
    // frame 10, stamped as 3610 when the start count is 3600. A zero frame duration gives the
    // start count for every frame.
    int64_t i = durationPerFrame ? static_cast<int64_t>(t - start) / durationPerFrame : 0;
    record.mTimecodePresent = 1;
    record.mTimecodeFrameNumber = static_cast<uint32_t>(i + _firstFrameTimecodeValue);
    record.mTimecodeFramesPerSecond = 60;
    record.mTimecodeDropFrame = 1;
    return true;
  }
  if (_tempMovie) {
    record.mVideoTimeScale = record.mAudioTimeScale = videoScale;
    int64_t frame = 0;
    TimecodeDefinition def;
    TimecodeRecord rec;
    char text[256];
    // A failed lookup here leaves the timecode fields as they were and does not end the media,
    // unlike a failure on the movie's own track below.
    if (_tempMovie->getTimeCodeAtTime(t - start, &frame, &def, &rec, text, sizeof text) == 0) {
      record.mTimecodePresent = 1;
      record.mTimecodeFrameNumber = static_cast<uint32_t>(frame);
      record.mTimecodeFramesPerSecond = def.numFrames;
      record.mTimecodeDropFrame = 0;
    }
    return true;
  }
  if (const Track* tc = movie.firstTrack(fourcc("tmcd"))) {
    // A copy re-wrapped by another tool may give its timecode track another
    // time scale than the video: the frame's time is converted into it, and
    // the record keeps the video's scale, the one its times are counted in.
    const int64_t tcScale = tc->media.timeScale;
    record.mVideoTimeScale = record.mAudioTimeScale = videoScale ? videoScale : static_cast<int32_t>(tcScale);
    int64_t at = t - start;
    if (videoScale > 0 && tcScale > 0 && tcScale != videoScale) {
      // Multiplying first keeps the precision, and the 128-bit product leaves room for it. An
      // offset of 1001 at video scale 30000 becomes 2002 at a timecode scale of 60000.
      at = static_cast<int64_t>(static_cast<__int128>(at) * tcScale / videoScale);
    }
    auto timecode = tc->media.timecodeAtTime(at);
    if (!timecode) {
      platform::logFormat(platform::LogLevel::Debug, "TCGetTimeCodeAtTime Error : %ld", -50L);
      return false;
    }
    record.mTimecodePresent = 1;
    record.mTimecodeFrameNumber = static_cast<uint32_t>(timecode->frameNumber);
    record.mTimecodeFramesPerSecond = timecode->definition.numFrames;
    record.mTimecodeDropFrame = timecode->definition.dropFrame() ? 1 : 0;
  }
  return true;
}

// The 60 fps flag has to be cleared along with the rest: fill tests it first, so a stale one would
// override the next movie's own source.
void IngestTimecode::reset() {
  _bFirstFrameTimecodeValueValid = false;
  _firstFrameTimecodeValue = 0;
  _b60FPSDropFrameTimecode = false;
  _bDropFrame = 0;
  _tempMovie.reset();
}
