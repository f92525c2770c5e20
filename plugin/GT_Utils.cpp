/*
 * Measures a movie's video timing, turns 60 fps frame counts into drop-frame labels, and reads or
 * creates timecode tracks. The measured rate, sample count, time scale and frame duration are the
 * figures from which addTimecodeTrack builds its definition, so a movie that cannot be measured is
 * turned down there. The label conversion stands apart and works on the bare count.
 */
#include "plugin/GT_Utils.h"

#include <cmath>

#include "platform/foundation/Log.h"

using namespace platform::movie;

int32_t GT_GetSrcMovieFPS(const Movie* movie, double* frameRate, uint32_t* sampleCount, uint32_t* timeScale,
                          uint32_t* frameDuration) {
  if (frameRate) *frameRate = 0;
  if (!movie) return 0;
  const Track* video = movie->firstTrack(fourcc("vide"));
  if (!video) return -2009;
  const Media& media = video->media;
  uint32_t count = media.sampleCount();
  if (sampleCount) *sampleCount = count;
  // An empty track returns success with a rate of 0, and leaves the time scale and frame duration
  // as the caller set them.
  if (count == 0) return 0;
  uint32_t d = static_cast<uint32_t>(media.displayDuration());
  if (timeScale) *timeScale = media.timeScale;
  if (frameDuration) *frameDuration = d / count;
  if (d == 0) return 0;
  // The product is taken in double, so it cannot overflow 32 bits. For 300 samples at scale 30000
  // lasting 300300 units, the frame duration is 1001 and the rate about 29.97.
  if (frameRate) *frameRate = static_cast<double>(count) * media.timeScale / d;
  return 0;
}

uint8_t convert60FPSDropFrameTimecode(uint32_t n, uint8_t* hours, uint8_t* minutes, uint8_t* seconds,
                                      uint8_t* frames) {
  // Four labels are skipped at the start of each minute except every tenth, so a minute has 3596
  // frames, ten minutes 36000 - 9 * 4 = 35964, and an hour six times that.
  constexpr uint32_t kHour = 215784, kTenMinutes = 35964, kFirstMinute = 3600, kMinute = 3596;
  uint32_t h = n / kHour;
  if (h >= 256) {
    platform::logFormat(platform::LogLevel::Debug, "counter(0x%08X) too large", static_cast<int64_t>(n));
    return 0;
  }
  uint32_t inHour = n % kHour;
  uint32_t r = inHour % kTenMinutes;
  uint32_t tens = inHour / kTenMinutes;
  uint32_t m = 0, s = 0, f = 0;
  if (r < kFirstMinute) {
    s = r / 60;
    f = r % 60;
  } else {
    uint32_t q = (r - kFirstMinute) / kMinute;
    m = q + 1;
    uint32_t rest = r - kFirstMinute - kMinute * q;
    // The first second of such a minute has only the labels 04 to 59. Count 3600 gives rest 0 and
    // the label 00:01:00:04; count 3656 gives rest 56 and 00:01:01:00.
    if (rest < 56) {
      s = 0;
      f = rest + 4;
    } else {
      s = (rest - 56) / 60 + 1;
      f = (rest - 56) % 60;
    }
  }
  if (hours) *hours = static_cast<uint8_t>(h);
  if (minutes) *minutes = static_cast<uint8_t>(m + 10 * tens);
  if (seconds) *seconds = static_cast<uint8_t>(s);
  if (frames) *frames = static_cast<uint8_t>(f);
  return 1;
}

namespace tavlo {

std::optional<Media::TimecodeAt> movieStartTimecode(const Movie& movie) {
  const Track* tc = movie.firstTrack(fourcc("tmcd"));
  if (!tc) return std::nullopt;
  auto mediaTime = movie.mediaTimeAt(*tc, 0);
  if (!mediaTime) return std::nullopt;
  auto at = tc->media.timecodeAtTime(*mediaTime);
  if (!at) return std::nullopt;
  return at.value();
}

bool addTimecodeTrack(Movie& movie, const VideoTiming& video, int hour, int minute, int second,
                      const std::string& sourceName, bool referenceFromVideo) {
  // All the checks come before the movie is touched, so a refusal leaves it unchanged.
  if (video.timeScale == 0 || video.frameDuration == 0 || video.sampleCount == 0) return false;
  uint64_t total = static_cast<uint64_t>(video.frameDuration) * video.sampleCount;
  if (total > 0xffffffffu) return false;
  TimecodeDefinition def;
  def.flags = std::fabs(video.frameRate - 29.97) < 0.001 ? kTCDropFrame : 0;
  def.timeScale = static_cast<int32_t>(video.timeScale);
  def.frameDuration = static_cast<int32_t>(video.frameDuration);
  long fps = std::lround(video.frameRate);
  if (fps <= 0 || fps > 255) return false;
  def.numFrames = static_cast<uint8_t>(fps);
  // A source name with any byte outside ASCII is replaced by an empty one, not converted.
  bool ascii = true;
  for (unsigned char c : sourceName) ascii = ascii && c < 0x80;
  TimecodeRecord start{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                       0};
  uint32_t id = movie.addTimecodeTrack(def, video.timeScale, start, static_cast<uint32_t>(total),
                                       fourcc("tc64"), ascii ? sourceName : std::string());
  if (referenceFromVideo) {
    if (Track* v = movie.firstTrack(fourcc("vide")))
      v->references.push_back(TrackReference{fourcc("tmcd"), {id}});
  }
  return true;
}

}  // namespace tavlo
