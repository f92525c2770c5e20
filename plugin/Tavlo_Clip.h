// One camera movie as a clip of the host's browser: built whole when it is
// created (camera settings through the image library, picture and sound
// figures and the start timecode from the movie), read-only afterwards except
// for the preview movie and the ingest session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/movie/Movie.h"
#include "platform/radhost/MIORAD.h"

class Tavlo;

// The figures come from a Movie that is opened, read and dropped during set-up, while _movie is a
// second opening of the same path, made only when the preview is first asked for. A getter that
// depends on the movie therefore answers from the fields below and never touches the file.
class Tavlo_Clip : public radhost::MIORADClipDataSourceProtocol {
 public:
  // Nothing when the movie is not a valid clip of a supported camera.
  static std::shared_ptr<Tavlo_Clip> clipWithMovPath(const std::string& mov,
                                                     const std::optional<std::string>& volume, Tavlo* plugin);
  static bool IsValidModelName(const std::optional<std::string>& model);

  std::string name() const override;
  std::string clipID() const override;
  std::string format() const override { return "RVX MOVIE"; }
  std::string sourceFormatName() const override { return "RVX MOVIE"; }
  std::optional<std::string> displayFormat() const override;
  // The zeros show when readStartTimecode left no string, for instance because the movie did not
  // open or its timecode track could not be read.
  std::string mediaStart() const override { return _tcString.value_or("00:00:00:00"); }
  // Counted in frames, not in time units: 300 at 25 frames per second is a clip of 12 seconds. It
  // stays 0 if the movie did not open.
  int64_t mediaDuration() const override { return _frameCount; }
  bool isDropFrame() const override { return _dropFrame; }
  double shootingRate() const override;
  double transportRate() const override { return shootingRate(); }
  int pulldown() const override { return 1; }
  bool shouldRemoveDuplicateFramesAndPulldown() const override { return false; }
  bool isDeletable() const override { return false; }
  bool anamorphic() const override { return false; }
  std::optional<radhost::Date> creationDate() const override { return _createDate; }
  std::optional<radhost::Date> lastChangeDate() const override { return _createDate; }
  std::string reelName() const override { return _reelName.value_or(""); }
  std::string deviceManufacturer() const override { return "Korvid Inc."; }
  std::optional<std::string> deviceModelName() const override { return _cameraModel; }
  std::optional<std::string> deviceSerialNumber() const override { return _deviceSerialNumber; }
  std::string creator() const override { return ""; }
  // Null when there is neither a camera thumbnail nor a decodable movie frame.
  radhost::ImageRef posterFrame() const override { return _thumbnailData; }
  std::optional<std::string> scene() const override { return std::nullopt; }
  std::optional<std::string> shot() const override { return std::nullopt; }
  std::optional<std::string> logNote() const override { return std::nullopt; }
  std::optional<std::string> clipDescription() const override { return std::nullopt; }
  std::optional<std::string> angle() const override { return std::nullopt; }
  std::optional<radhost::PlistValue> metadata() const override { return std::nullopt; }
  double videoDataSize() const override;
  double dataSizeForAudioChannelIndex(uint32_t) const override { return 0.0; }
  uint32_t sampleRate() const override;
  uint32_t bitsPerSample() const override;
  uint32_t numberOfAudioChannels() const override;
  const platform::movie::AudioStreamBasicDescription* audioStreamBasicDescription() const override;
  const void* audioChannelLayout(uint32_t* size) const override;
  const void* audioMagicCookie(uint32_t* size) const override;
  std::shared_ptr<platform::movie::Movie> previewMovie() override;
  radhost::PlistValue extendedProperties() const override;
  std::optional<radhost::PlistValue> valueForKey(const std::string& key) const override;
  radhost::PlistValue ingestSourceFiles() const override;
  // A bare pointer without ownership, so it is valid only while the clip lives.
  void* ingestObjectRefCon() override { return this; }
  radhost::MIORADIngestObject* ingestObject() override;
  // Drops only the clip's own hold on the preview movie. The figures stay, and a later
  // previewMovie() opens _clipPath again.
  void willUnmount() override { _movie.reset(); }

  // Keyed operations (the extended properties and two more).
  std::optional<std::string> tavlo_Av() const { return _av; }
  std::optional<std::string> tavlo_Tv() const { return _tv; }
  std::optional<std::string> tavlo_ISO() const { return _iso; }
  std::optional<std::string> tavlo_LensName() const { return _lensName; }
  std::optional<std::string> tavlo_FocalLength() const { return _focalLength; }
  std::optional<std::string> tavlo_LookPreset() const { return _lookPreset; }
  std::optional<std::string> tavlo_WhiteBalance() const { return _whitebalance; }
  std::string tavlo_srcFileName() const;
  std::string tavlo_clipID() const { return clipID(); }

  // Figures read from the movie, for tests and the ingest session.
  double frameRate() const { return _frameRate; }
  // Kept signed in the field and cast back here; the round trip gives the value that was read.
  uint32_t timeScale() const { return static_cast<uint32_t>(_timeScale); }
  uint32_t frameDuration() const { return static_cast<uint32_t>(_duration); }
  // Width first, then height; 0 by 0 when the movie has no video track.
  std::pair<float, float> movieRect() const { return _movieRect; }
  const std::optional<std::string>& firmwareVersion() const { return _firmwareVersion; }

 private:
  // Private, so clips are made only by the class itself; std::make_shared cannot reach it from
  // outside.
  Tavlo_Clip() = default;
  bool initWithMovPath(const std::string& mov, const std::optional<std::string>& volume, Tavlo* plugin);
  // Reports failure through _movieerror rather than a result, and then leaves the movie figures at
  // their defaults.
  void initMetaDataOnMainThread(const std::string& path);
  void readStartTimecode(const platform::movie::Movie& movie);
  void readAudio(const platform::movie::Movie& movie);
  void initQTMovieOnMainThread(const std::string& path);
  static void addProperty(radhost::PlistValue& list, const char* identifier, const char* name);

  std::string _clipPath;
  std::string _thmPath;
  // Null until the first preview and again after willUnmount. It may carry a timecode track the
  // file does not have, and callers get copies, never this object.
  std::shared_ptr<platform::movie::Movie> _movie;
  std::unique_ptr<radhost::MIORADIngestObject> _ingestObject;
  // Text of the latest failed opening, whether for the figures or for the preview; a later
  // successful opening does not clear it.
  std::optional<std::string> _movieerror;
  Tavlo* _plugin = nullptr;
  std::pair<float, float> _movieRect{0, 0};
  std::optional<std::string> _cameraModel;
  std::optional<platform::movie::AudioStreamBasicDescription> _audioStreamBasicDescription;
  std::optional<platform::Bytes> _audioChannelLayout;
  // Keeps this start value until readAudio finds a sound description. After that 0 means the sound
  // has no layout, so the two cases can be told apart. The cookie size below works the same way.
  uint32_t _audioChannelLayoutSize = 0xFFFFFFFF;
  std::optional<platform::Bytes> _audioMagicCookie;
  uint32_t _audioMagicCookieSize = 0xFFFFFFFF;
  uint32_t _frameCount = 0;
  double _frameRate = 0;
  int32_t _timeScale = 0;
  // Length of one frame in units of _timeScale per second: 1001 at a scale of 30000 gives 29.97
  // frames per second.
  int32_t _duration = 0;
  std::optional<std::string> _reelName;
  std::optional<std::string> _tcString;
  bool _dropFrame = false;
  std::optional<std::string> _av, _tv, _iso;
  std::optional<std::string> _lensName, _focalLength;
  std::optional<std::string> _deviceSerialNumber;
  std::optional<std::string> _lookPreset;
  std::optional<std::string> _whitebalance;
  // A date set before initMetaDataOnMainThread is kept; the movie's own date fills in only when
  // this is empty.
  std::optional<radhost::Date> _createDate;
  radhost::ImageRef _thumbnailData;
  std::optional<std::string> _firmwareVersion;
};
