// What a clip reads from its movie file: picture size, frame rate, recording
// date, start timecode, sound format and, without a thumbnail, the poster;
// and the preview movie.
#include <cmath>
#include <ctime>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "plugin/GT_Utils.h"
#include "plugin/PosterImage.h"
#include "plugin/Tavlo_Clip.h"

using namespace platform::movie;

namespace {

// Seconds east of GMT in force at the moment of the call, for example 3600 in a zone one hour
// ahead.
long localOffsetFromGMT() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// Rounding down instead of toward zero keeps dates before 1970 in the right second: -0.5 becomes
// -1, not 0.
std::tm localTime(const radhost::Date& date) {
  std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince1970));
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

// The order matters: the frame rate and the creation date must be set before readStartTimecode,
// which falls back on both.
void Tavlo_Clip::initMetaDataOnMainThread(const std::string& path) {
  auto opened = Movie::open(path);
  if (!opened) {
    _movieerror = opened.error();
    return;
  }
  const Movie& movie = opened.value();
  uint32_t count = 0, scale = 0, duration = 0;
  GT_GetSrcMovieFPS(&movie, &_frameRate, &count, &scale, &duration);
  _frameCount = count;
  _timeScale = static_cast<int32_t>(scale);
  _duration = static_cast<int32_t>(duration);
  if (const Track* video = movie.firstTrack(fourcc("vide"))) {
    const auto& d = video->media.description;
    if (d && d->video) {
      // The clean size from the sample description wins; the track's size serves only when there
      // is no video description.
      _movieRect = {static_cast<float>(d->video->cleanWidth()), static_cast<float>(d->video->cleanHeight())};
    } else {
      _movieRect = {static_cast<float>(video->width), static_cast<float>(video->height)};
    }
  }
  // The camera records local wall-clock time; shifted by the zone's offset
  // the date shows that wall-clock time in the local zone.
  if (!_createDate) {
    // In a zone one hour ahead, a camera clock of 12:00 is stored as 12:00 GMT. Taking off 3600
    // gives 11:00 GMT, which localTime turns back into 12:00.
    _createDate = radhost::Date{static_cast<double>(movie.creationTimeUnix() - localOffsetFromGMT())};
  }
  readStartTimecode(movie);
  readAudio(movie);
  // Without the camera's thumbnail the poster is the movie's own frame; a
  // movie whose frame cannot be decoded leaves the clip without one.
  if (!_thumbnailData) {
    auto poster = tavlo::moviePosterImage(movie);
    if (poster) {
      _thumbnailData = std::make_shared<radhost::Image>(radhost::Image{std::move(poster.value())});
    } else {
      platform::logFormat(platform::LogLevel::Debug, "Tavlo_Clip no poster for %s : %s", path,
                          poster.error());
    }
  }
}

// A timecode track decides alone: if its start cannot be read, the date is not tried and
// mediaStart() answers zeros.
void Tavlo_Clip::readStartTimecode(const Movie& movie) {
  if (movie.firstTrack(fourcc("tmcd"))) {
    auto at = tavlo::movieStartTimecode(movie);
    if (!at) return;
    TimecodeDefinition def = at->definition;
    TimecodeRecord rec = at->record;
    if (def.timeScale == 60000 && def.numFrames == 30 && def.dropFrame()) {
      // Here the pictures run at twice the timecode's count, so frame 100 goes in as 200. All four
      // fields are worked out anew, because dropped numbers shift more than the frames field.
      convert60FPSDropFrameTimecode(static_cast<uint32_t>(2 * at->frameNumber), &rec.hours, &rec.minutes,
                                    &rec.seconds, &rec.frames);
    } else if ((def.timeScale == 60000 && def.numFrames == 30) ||
               (def.timeScale == 50000 && def.numFrames == 25)) {
      // Without dropped numbers the hours, minutes and seconds already fit, and doubling the
      // frames is enough: frame 12 of 25 becomes 24 of 50.
      rec.frames = static_cast<uint8_t>(rec.frames * 2);
      def.numFrames = static_cast<uint8_t>(def.numFrames * 2);
    }
    _tcString = timecodeToString(def, rec);
    _dropFrame = def.dropFrame();
    return;
  }
  if (_createDate) {
    std::tm t = localTime(*_createDate);
    char text[16];
    // A recording made at 14:05:09 starts at 14:05:09:00; the date gives no frame number.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:00", t.tm_hour, t.tm_min, t.tm_sec);
    _tcString = text;
  }
  // With no track to tell, the rate decides: 30000/1001 is 29.97003 and counts as drop-frame,
  // while 30 and 59.94 do not.
  _dropFrame = std::fabs(_frameRate - 29.97) < 0.001;
}

void Tavlo_Clip::readAudio(const Movie& movie) {
  const Track* sound = movie.firstTrack(fourcc("soun"));
  if (!sound || !sound->media.description || !sound->media.description->sound) return;
  const SoundDescription& s = *sound->media.description->sound;
  _audioStreamBasicDescription = s.streamDescription();
  platform::Bytes layout = s.channelLayout();
  // The size is taken before the layout is moved away, and is stored even when it is 0.
  _audioChannelLayoutSize = static_cast<uint32_t>(layout.size());
  if (!layout.empty()) _audioChannelLayout = std::move(layout);
  _audioMagicCookieSize = static_cast<uint32_t>(s.magicCookie.size());
  if (!s.magicCookie.empty()) _audioMagicCookie = s.magicCookie;
}

// _movie is set only at the end, so a failed opening leaves it null. Without a creation date the
// added timecode track starts at 00:00:00.
void Tavlo_Clip::initQTMovieOnMainThread(const std::string& path) {
  auto opened = Movie::open(path);
  if (!opened) {
    _movieerror = opened.error();
    return;
  }
  auto movie = std::make_shared<Movie>(std::move(opened.value()));
  if (!movie->firstTrack(fourcc("tmcd"))) {
    tavlo::VideoTiming video;
    GT_GetSrcMovieFPS(movie.get(), &video.frameRate, &video.sampleCount, &video.timeScale,
                      &video.frameDuration);
    std::tm start{};
    if (auto date = creationDate()) start = localTime(*date);
    tavlo::addTimecodeTrack(*movie, video, start.tm_hour, start.tm_min, start.tm_sec, _reelName.value_or(""),
                            /*referenceFromVideo=*/true);
  }
  _movie = std::move(movie);
}

std::shared_ptr<Movie> Tavlo_Clip::previewMovie() {
  if (!_movie) {
    // The call waits for the main thread, so _movie can be tested right after it. After a failure
    // the next call tries again.
    platform::RunLoop::main().performOnMainThread([this] { initQTMovieOnMainThread(_clipPath); }, true);
  }
  if (!_movie) return nullptr;
  // Each caller gets its own Movie object, and the timecode track is switched off in that copy.
  auto copy = std::make_shared<Movie>(*_movie);
  if (Track* tc = copy->firstTrack(fourcc("tmcd"))) tc->setEnabled(false);
  return copy;
}
