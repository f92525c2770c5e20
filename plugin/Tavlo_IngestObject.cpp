// The ingest session's set-up and the delivery loop: one video frame, its
// timecode and the audio that catches up with it per getNextMedia call.
#include "plugin/Tavlo_IngestObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using namespace platform::movie;

namespace {

constexpr int32_t kParamErr = -50;
constexpr int32_t kMemFullErr = -108;

// ts × numerator ÷ denominator, truncated toward zero; a point without a
// denominator counts as time 0.
int64_t pointInUnits(int64_t timeScale, const MIORADTime64Specification& point) {
  if (point.mDenominator == 0) return 0;
  return static_cast<int64_t>(static_cast<__int128>(timeScale) * point.mNumerator / point.mDenominator);
}

template <typename T>
T* mallocCopy(const void* bytes, size_t size) {
  void* block = std::malloc(size);
  if (block) std::memcpy(block, bytes, size);
  return static_cast<T*>(block);
}

}  // namespace

Tavlo_IngestObject::Tavlo_IngestObject() : _inPoint{0, 0}, _outPoint{0, 0} {}

Tavlo_IngestObject::~Tavlo_IngestObject() = default;

int32_t Tavlo_IngestObject::initialize(void*) {
  _korvidBufferManager = std::make_unique<Tavlo_BufferManager>();
  _numOfProcessor = std::max(1u, std::thread::hardware_concurrency());
  return 0;
}

int32_t Tavlo_IngestObject::setPathSet(const radhost::PlistValue* pathSet, void*) {
  const radhost::PlistValue* first = pathSet ? pathSet->at(0) : nullptr;
  const radhost::PlistValue* entry = first ? first->at(0) : nullptr;
  if (!entry) return kParamErr;
  const radhost::PlistValue* path = entry->get("MediaSetPath");
  if (!path || !path->string()) return kParamErr;
  _path = *path->string();
  return 0;
}

int32_t Tavlo_IngestObject::setInPoint(const MIORADTime64Specification* time, void*) {
  if (!time) return kParamErr;
  _inPoint = *time;
  return 0;
}

int32_t Tavlo_IngestObject::setOutPoint(const MIORADTime64Specification* time, void*) {
  if (!time) return kParamErr;
  _outPoint = *time;
  return 0;
}

void Tavlo_IngestObject::clearTimeState() {
  _curSourceSampleTime = 0;
  _curOuptutSampleTime = 0;
  _curAudioSourceSampleTime = 0;
  _numAudioSamples = 0;
  _audioSampleRate = 0;
  _abl = {};
  _lastDecodedTime = -1001;
  _decodedFrameArray.clear();
  _timecode.reset();
}

void Tavlo_IngestObject::clearDeliveryState() {
  // Without the descriptions the next delivery repeats the in-point search,
  // the priming and the audio set-up: a session asked again after reset
  // starts where the host says and still carries its sound.
  _videoSampleDesc.reset();
  _audioSampleDesc.reset();
}

int32_t Tavlo_IngestObject::reset(void*) {
  _inPoint = {0, 1};
  clearTimeState();
  clearDeliveryState();
  _timecodeNeedsPreparing = _movie != nullptr;
  return 0;
}

int32_t Tavlo_IngestObject::cleanup(void*) {
  _session.reset();
  _sampleSource.reset();
  _movie.reset();
  _path.reset();
  clearDeliveryState();
  _korvidBufferManager.reset();
  // The positions go too: a session given a path again starts afresh.
  clearTimeState();
  _timecodeNeedsPreparing = false;
  return 0;
}

const Media* Tavlo_IngestObject::videoMedia() const {
  const Track* track = _movie ? _movie->firstTrack(fourcc("vide")) : nullptr;
  return track ? &track->media : nullptr;
}

const Media* Tavlo_IngestObject::soundMedia() const {
  const Track* track = _movie ? _movie->firstTrack(fourcc("soun")) : nullptr;
  return track ? &track->media : nullptr;
}

void Tavlo_IngestObject::initQTMovieOnMainThread() {
  if (!_path) {
    platform::logFormat(platform::LogLevel::Debug, "QTMovie init Error : %@", "no movie path");
    return;
  }
  auto opened = Movie::open(*_path);
  if (!opened) {
    platform::logFormat(platform::LogLevel::Debug, "QTMovie init Error : %@", opened.error());
    return;
  }
  auto movie = std::make_unique<Movie>(std::move(opened.value()));
  // The frame rate, the clip name and the timecode mode; may add a track.
  _timecode.prepare(*movie, *_path, _createDate);
  _movie = std::move(movie);
  if (const Media* video = videoMedia(); video && !_session) createSession(*video);
}

int32_t Tavlo_IngestObject::detachMovieFromCurrentThread() {
  // The movie reader keeps no per-thread state: handing the movie to the
  // delivering thread needs nothing beyond the hand-over itself.
  return 0;
}

bool Tavlo_IngestObject::openMovieForDelivery() {
  platform::RunLoop& main = platform::RunLoop::main();
  main.performOnMainThread([this] { initQTMovieOnMainThread(); }, true);
  if (!_movie) return false;
  int32_t error = 0;
  main.performOnMainThread([this, &error] { error = detachMovieFromCurrentThread(); }, true);
  return error == 0;
}

void Tavlo_IngestObject::endMedia(MIORADPlugInMediaSpecifier& record, long status) const {
  char line[96];
  std::snprintf(line, sizeof line, "decodeData=%p, result=%ld", static_cast<void*>(nullptr), status);
  platform::logText(platform::LogLevel::Debug, line);
  record.mEndOfMedia = 1;
}

int32_t Tavlo_IngestObject::failDelivery(MIORADPlugInMediaSpecifier& record, int32_t status) const {
  if (record.mVideoData && _korvidBufferManager) {
    _korvidBufferManager->disposeVideoMedia(record.mVideoData, record.mVideoDataSize,
                                            record.mVideoDisposeRefCon2);
  }
  if (record.mAudioBufferList && _korvidBufferManager) {
    _korvidBufferManager->disposeAudioMedia(record.mAudioBufferList->mData,
                                            record.mAudioBufferList->mDataByteSize, nullptr);
  }
  std::free(record.mAudioStreamBasicDescription);
  std::free(record.mAudioChannelLayout);
  std::free(record.mAudioMagicCookie);
  std::memset(&record, 0, sizeof record);
  record.mEndOfMedia = 1;
  return status;
}

int32_t Tavlo_IngestObject::getNextMedia(MIORADPlugInMediaSpecifier* media, void*) {
  bool handedOver = true;
  if (!_movie) handedOver = openMovieForDelivery();
  if (!_movie || !media || !handedOver || !_session) return kParamErr;
  if (_timecodeNeedsPreparing) {
    _timecodeNeedsPreparing = false;
    // Only a movie that already has its timecode track: adding one now would
    // move the tracks the decoding session reads.
    if (_movie->firstTrack(fourcc("tmcd"))) _timecode.prepare(*_movie, *_path, _createDate);
  }
  std::memset(media, 0, sizeof *media);
  MIORADPlugInMediaSpecifier& record = *media;

  int64_t delivered = 0;
  int32_t status = 0;
  if (!deliverVideo(record, delivered, &status)) return status;

  // A movie whose own timecode cannot be read ends here, before its end: the
  // host must see that pictures are missing.
  if (!_timecode.fill(record, *_movie, _curSourceSampleTime, _durationPerFrame)) {
    return failDelivery(record, kTavloInvalidMedia);
  }

  uint32_t framesRead = 0;
  if (soundMedia() && !deliverAudio(record, framesRead, &status)) {
    return status == kMemFullErr ? status : failDelivery(record, status);
  }

  _curSourceSampleTime += delivered;
  _curAudioSourceSampleTime += static_cast<int32_t>(framesRead);
  return 0;
}

bool Tavlo_IngestObject::setUpVideo(MIORADPlugInMediaSpecifier& record, const Media& media, int32_t* status) {
  if (!media.description || media.description->raw.size() < 86) {
    endMedia(record, kMemFullErr);
    *status = failDelivery(record, kMemFullErr);
    return false;
  }
  _videoSampleDesc = media.description->raw;
  setNCLCInfo();
  const uint8_t codec[4] = {'2', 'v', 'u', 'y'};
  std::memcpy(_videoSampleDesc->data() + 4, codec, sizeof codec);
  record.mImageDescription = _videoSampleDesc->data();

  const int64_t ts = media.timeScale;
  _durationPerFrame = media.sampleCount() ? media.decodeDuration() / media.sampleCount() : 0;
  _lastDecodedTime = -_durationPerFrame;

  const int64_t start = media.displayStartTime();
  int32_t outPointError = 0;
  auto frameAt = [&](const MIORADTime64Specification& point, int64_t* displayTime) -> int32_t {
    auto sample = media.samples.sampleAtDisplayTime(pointInUnits(ts, point) + start);
    if (!sample) return kTavloInvalidTime;
    *displayTime = media.samples.displayTime(*sample).value_or(0);
    return 0;
  };
  int32_t inPointError = frameAt(_inPoint, &_inPointFrameDisplayTime);
  outPointError = frameAt(_outPoint, &_outPointFrameDisplayTime);
  _curSourceSampleTime = _inPointFrameDisplayTime;
  _bMediaContainsDisplayOffsets = media.samples.hasDisplayOffsets() ? 1 : 0;

  if (!_bMediaContainsDisplayOffsets && primeDecoder(media) != 0) {
    endMedia(record, kTavloInvalidMedia);
    *status = failDelivery(record, kTavloInvalidMedia);
    return false;
  }
  if (int32_t error = outPointError ? outPointError : inPointError; error != 0) {
    endMedia(record, error);
    *status = failDelivery(record, error);
    return false;
  }
  *status = 0;
  return true;
}

bool Tavlo_IngestObject::deliverVideo(MIORADPlugInMediaSpecifier& record, int64_t& delivered,
                                      int32_t* status) {
  *status = 0;
  const Media* media = videoMedia();
  if (!media) return true;
  if (!_videoSampleDesc && !setUpVideo(record, *media, status)) return false;

  Frame frame;
  const int32_t error = frameAtDisplayTime(*media, _curSourceSampleTime, frame);
  // Past the last picture the media ends as it should; every other end comes
  // before the clip's end and is a failure the host sees, never a quiet end.
  if (error == 0 && !frame.pixels) {
    endMedia(record, kTavloCodecError);
    *status = failDelivery(record, kTavloCodecError);
    return false;
  }
  if (error != 0) {
    endMedia(record, error);
    if (_curSourceSampleTime < media->samples.displayEndTime()) *status = failDelivery(record, error);
    return false;
  }
  record.mVideoData = frame.pixels.get();
  record.mVideoDisposeRefCon2 = frame.pixels.get();
  record.mVideoDataSize = frame.size;
  record.mVideoSourceTime = -1;
  record.mReserved1 = 0;
  record.mVideoDuration = frame.duration;
  record.mVideoOutputTime = _curOuptutSampleTime;
  record.mVideoBufferManager = static_cast<radhost::MIORADVideoBufferManager*>(_korvidBufferManager.get());
  frame.pixels.release();  // the host's now, until it disposes of it
  _curOuptutSampleTime += frame.duration;
  delivered = frame.duration;
  return true;
}

const platform::Bytes* Tavlo_IngestObject::audioSampleDescription() {
  if (!_audioSampleDesc) {
    const Media* sound = soundMedia();
    if (!sound || !sound->description || !sound->description->sound) return nullptr;
    _audioSampleDesc = sound->description->raw;
  }
  return &*_audioSampleDesc;
}

void* Tavlo_IngestObject::audioStreamBasicDescription() {
  const Media* sound = soundMedia();
  if (!audioSampleDescription() || !sound) return nullptr;
  auto description = sound->description->sound->streamDescription();
  if (!description) return nullptr;
  return mallocCopy<void>(&*description, sizeof *description);
}

void* Tavlo_IngestObject::audioChannelLayout(uint32_t* size) {
  const Media* sound = soundMedia();
  if (!size || !audioSampleDescription() || !sound) return nullptr;
  const platform::Bytes layout = sound->description->sound->channelLayout();
  *size = static_cast<uint32_t>(layout.size());
  if (layout.empty()) return nullptr;
  void* copy = mallocCopy<void>(layout.data(), layout.size());
  if (!copy) *size = 0;
  return copy;
}

uint8_t* Tavlo_IngestObject::audioMagicCookie(uint32_t* size) {
  const Media* sound = soundMedia();
  if (!size || !audioSampleDescription() || !sound) return nullptr;
  const platform::Bytes& cookie = sound->description->sound->magicCookie;
  *size = static_cast<uint32_t>(cookie.size());
  if (cookie.empty()) return nullptr;
  return mallocCopy<uint8_t>(cookie.data(), cookie.size());
}

void Tavlo_IngestObject::setUpAudio(MIORADPlugInMediaSpecifier& record, const Media& sound) {
  void* description = audioStreamBasicDescription();
  record.mAudioStreamBasicDescription = description;
  if (description) {
    record.mAudioStreamBasicDescriptionSize = sizeof(AudioStreamBasicDescription);
    AudioStreamBasicDescription asbd;
    std::memcpy(&asbd, description, sizeof asbd);
    _audioSampleRate = asbd.mSampleRate;
    _abl.mNumberBuffers = 1;
    _abl.mNumberChannels = asbd.mChannelsPerFrame;
    record.mAudioChannelLayout = audioChannelLayout(&record.mAudioChannelLayoutSize);
    if (!(record.mAudioChannelLayoutSize != 0 && !record.mAudioChannelLayout)) {
      record.mAudioMagicCookie = audioMagicCookie(&record.mAudioMagicCookieSize);
    }
  }
  // The sound starts with the first picture delivered, which lies at or
  // before the in point: starting at the in point itself would put the sound
  // early by up to a frame.
  const Media* video = videoMedia();
  if (video && _videoSampleDesc && video->timeScale > 0) {
    const int64_t at = std::max<int64_t>(0, _inPointFrameDisplayTime - video->displayStartTime());
    _curAudioSourceSampleTime =
        static_cast<int32_t>(static_cast<__int128>(at) * sound.timeScale / video->timeScale);
  } else {
    _curAudioSourceSampleTime = static_cast<int32_t>(pointInUnits(sound.timeScale, _inPoint));
  }
}

bool Tavlo_IngestObject::deliverAudio(MIORADPlugInMediaSpecifier& record, uint32_t& framesRead,
                                      int32_t* status) {
  *status = 0;
  const Media& sound = *soundMedia();
  if (!_audioSampleDesc && audioSampleDescription()) setUpAudio(record, sound);

  const Media* video = videoMedia();
  // The frames' output times are in video units, so the sound is measured
  // against them in the video's scale (the record carries the same); only a
  // movie without pictures falls back on the recorded one.
  const double s = video ? video->timeScale : record.mAudioTimeScale;
  const double r = _audioSampleRate;
  // No rate, no scale: nothing tells how much sound goes with the frames.
  if (r <= 0 || s <= 0) return true;
  const int64_t p = static_cast<int64_t>((r * 0.5 + s * static_cast<double>(_numAudioSamples)) / r);
  const double wanted =
      std::nearbyint((r * static_cast<double>(_curOuptutSampleTime - p) + std::floor(s / 2)) / s);
  const uint32_t n = wanted > 0 ? static_cast<uint32_t>(std::min(wanted, 4294967295.0)) : 0;

  // Reading at the end of the sound is no error: the pictures may run a
  // little longer than the sound and are delivered without it.
  if (n == 0 || _curAudioSourceSampleTime >= sound.decodeDuration()) return true;
  auto run = sound.soundFrames(_curAudioSourceSampleTime, n);
  if (!run) {
    platform::logFormat(platform::LogLevel::Debug, "GetMediaSample Error : %ld",
                        static_cast<long>(kTavloInvalidMedia));
    record.mEndOfMedia = 1;
    *status = kTavloInvalidMedia;
    return false;
  }
  _curAudioSourceSampleTime = static_cast<int32_t>(run->startTime);
  if (record.mEndOfMedia || run->frames == 0 || run->bytes.empty()) return true;
  void* block = _korvidBufferManager->allocateMemory(run->bytes.size());
  if (!block) {
    *status = kMemFullErr;
    return false;
  }
  std::memcpy(block, run->bytes.data(), run->bytes.size());
  _abl.mData = block;
  _abl.mDataByteSize = static_cast<uint32_t>(run->bytes.size());
  record.mAudioBufferList = &_abl;
  record.mNumAudioSamples = run->frames;
  record.mAudioOutputTime = p;
  record.mAudioSourceTime = -1;
  record.mAudioSampleDuration = run->frameDuration;
  record.mAudioBufferManager = static_cast<radhost::MIORADAudioBufferManager*>(_korvidBufferManager.get());
  _numAudioSamples += run->frames;
  framesRead = run->frames;
  return true;
}
