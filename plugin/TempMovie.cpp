/*
 * Keeps a single timecode track in a private temporary movie and answers timecode lookups from it.
 * init() creates the folder and the file, the add method serializes a movie into the open
 * descriptor and then reopens it by its path, and getTimeCodeAtTime() reads the media of that
 * reopened movie. Before an add has succeeded, lookups return kParamErr.
 */
#include "plugin/TempMovie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/movie/MovieWriter.h"

using namespace platform::movie;

namespace {

constexpr int32_t kParamErr = -50;
constexpr int32_t kWriteErr = -20;

// A fresh folder of our own (mkdtemp makes it with mode 0700) under the
// temporary folder: a shared folder of a fixed name could be made first by
// another user, and would stop the temporary movies or expose them.
std::string privateFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavlo-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

std::unique_ptr<TempMovie> TempMovie::init() {
  std::unique_ptr<TempMovie> movie(new TempMovie());
  if (!movie->createMovFile()) return nullptr;
  return movie;
}

bool TempMovie::createMovFile() {
  _folder = privateFolder();
  if (_folder.empty()) return false;
  char path[1024];
  int n = std::snprintf(path, sizeof path, "%s/tempXXXXXX.mov", _folder.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  // mkstemps creates the file exclusively: an existing one is never reused.
  _dataHandler.reset(::mkstemps(path, 4));
  if (!_dataHandler) return false;
  // Set only once the file exists, so after a failed creation the destructor removes just the
  // folder.
  _dataRef = path;
  _movie.emplace();
  return true;
}

TempMovie::~TempMovie() {
  _timeCodeMedia = nullptr;
  _movie.reset();
  _dataHandler.reset();
  // The file must go first, since rmdir removes only an empty folder.
  if (!_dataRef.empty()) ::unlink(_dataRef.c_str());
  if (!_folder.empty()) ::rmdir(_folder.c_str());
}

bool TempMovie::addTimecodeTrackMediaWithVideoMediaTimeScale(uint32_t s, uint32_t D, uint32_t d, bool df,
                                                             const TimecodeRecord& record) {
  if (!_movie || s == 0 || d == 0) return false;
  TimecodeDefinition def;
  def.flags = kTC24HourMax | (df ? kTCDropFrame : 0);
  def.timeScale = static_cast<int32_t>(s);
  def.frameDuration = static_cast<int32_t>(d);
  // Rounded to the nominal rate: 60000 / 1001 is 59.94 and gives 60. Rates above 255 would not fit
  // the eight bits of numFrames.
  long fps = std::lround(static_cast<double>(s) / d);
  if (fps <= 0 || fps > 255) return false;
  def.numFrames = static_cast<uint8_t>(fps);
  Movie movie;
  movie.header.timeScale = s;
  movie.addTimecodeTrack(def, s, record, D, fourcc("tmcd"), "");
  auto bytes = serializeMovie(movie);
  if (!bytes) return false;
  // Without this, the tail of an earlier, longer movie would stay behind the new one.
  if (::ftruncate(_dataHandler.get(), 0) != 0) return false;
  size_t done = 0;
  while (done < bytes->size()) {
    // A write may be partial, so the loop resumes at done until the whole movie is stored.
    ssize_t w =
        ::pwrite(_dataHandler.get(), bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  // Read back what the file holds, so that deliveries see the stored track.
  auto stored = Movie::open(_dataRef);
  if (!stored) return false;
  _movie = std::move(stored.value());
  const Track* track = _movie->firstTrack(fourcc("tmcd"));
  // Points into _movie, so it has to be taken after the move above.
  _timeCodeMedia = track ? &track->media : nullptr;
  return _timeCodeMedia != nullptr;
}

int32_t TempMovie::getTimeCodeAtTime(int64_t t, int64_t* frameNum, TimecodeDefinition* def,
                                     TimecodeRecord* record, char* text, size_t bufferSize) {
  if (text && bufferSize) std::memset(text, 0, bufferSize);
  if (!_timeCodeMedia) return kParamErr;
  auto at = _timeCodeMedia->timecodeAtTime(t);
  if (!at) return kParamErr;
  if (frameNum) *frameNum = at->frameNumber;
  if (def) *def = at->definition;
  if (record) *record = at->record;
  std::string s = timecodeToString(at->definition, at->record);
  // The terminator must fit too: 11 characters need a bufferSize of 12. A smaller buffer stays
  // zeroed.
  if (text && s.size() < bufferSize) std::memcpy(text, s.c_str(), s.size() + 1);
  return s.empty() ? kWriteErr : 0;
}
