/*
 * Builds a clip from a movie file and the .THM file beside it, then answers the host's questions
 * mostly from the fields filled at that time. clipWithMovPath hands out an object only if
 * initWithMovPath accepts it, which takes a height of at least 720 and a camera model listed in
 * the bundle's cameras.plist. The file size is the exception: clipID and videoDataSize ask the
 * file system at each call. The ingest session is made at the first request and stays with the
 * clip.
 */
#include "plugin/Tavlo_Clip.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"
#include "plugin/Tavlo_IngestObject.h"
#include "plugin/Tavlo_RIXImageObject.h"
#include "plugin/Tavlo_RIXManager.h"

using radhost::PlistValue;

namespace {

// FNV-1a over the text's bytes: stable from build to build.
uint32_t textHash(const std::optional<std::string>& text) {
  // Missing text gives 0 while empty text gives the start value 2166136261, so the two stay apart
  // in a clip ID.
  if (!text) return 0;
  uint32_t h = 2166136261u;
  // Bytes are taken as unsigned: a signed char above 0x7F would spread its sign into the upper
  // bits and change the hash. The multiplication wraps modulo 2^32, which the hash relies on.
  for (unsigned char c : *text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::shared_ptr<Tavlo_Clip> Tavlo_Clip::clipWithMovPath(const std::string& mov,
                                                        const std::optional<std::string>& volume,
                                                        Tavlo* plugin) {
  std::shared_ptr<Tavlo_Clip> clip(new Tavlo_Clip());
  if (!clip->initWithMovPath(mov, volume, plugin)) return nullptr;
  return clip;
}

// The image object has its turn first, then the movie's metadata, and the accept test comes last
// because it reads the fields they fill. On false the object is only partly useful, and
// clipWithMovPath drops it.
bool Tavlo_Clip::initWithMovPath(const std::string& mov, const std::optional<std::string>& volume,
                                 Tavlo* plugin) {
  _clipPath = mov;
  // Discovery in Tavlo passes no volume, so its clips have no reel name; clipsForVolume passes the
  // volume's path.
  if (volume) _reelName = platform::lastPathComponent(*volume);
  _thmPath = platform::deletingPathExtension(mov) + ".THM";
  if (auto image = Tavlo_RIXImageObject::initWithFile(mov, _thmPath)) {
    // A field that already has a value is left alone.
    auto fill = [&](std::optional<std::string>& field, uint32_t id) {
      if (!field) field = image->getPropertyValueString(id);
    };
    fill(_cameraModel, RIX_PROP_MODEL);
    fill(_av, RIX_PROP_APERTURE);
    fill(_tv, RIX_PROP_SHUTTER);
    fill(_iso, RIX_PROP_ISO);
    fill(_lensName, RIX_PROP_LENS);
    fill(_focalLength, RIX_PROP_FOCAL_LENGTH);
    fill(_deviceSerialNumber, RIX_PROP_SERIAL);
    fill(_lookPreset, RIX_PROP_PRESET);
    fill(_whitebalance, RIX_PROP_WHITE_BALANCE);
    if (!_thumbnailData) _thumbnailData = image->getThumbnail();
    fill(_firmwareVersion, RIX_PROP_FIRMWARE);
  }
  _plugin = plugin;
  initMetaDataOnMainThread(mov);
  // Height is tested first, so a 640x480 movie is turned down without reading the camera list,
  // while 1280x720 just passes.
  return _movieRect.second >= 720.0f && IsValidModelName(_cameraModel);
}

// The model must equal, character for character, the first element of some entry in cameras.plist;
// the entries' keys do not matter. A missing bundle, another bundle identifier or an unreadable
// list makes every model invalid. The list is read again at each call.
bool Tavlo_Clip::IsValidModelName(const std::optional<std::string>& model) {
  if (!model) return false;
  auto bundle = Tavlo_RIXManager::pluginBundle();
  if (!bundle || bundle->identifier() != "com.korvid.Tavlo") return false;
  auto path = bundle->pathForResource("cameras", "plist");
  if (!path) return false;
  auto list = platform::readPlistFile(*path);
  if (!list || !list->dict()) return false;
  for (const auto& [key, value] : *list->dict()) {
    const PlistValue* first = value.at(0);
    if (first && first->string() && *first->string() == *model) return true;
  }
  return false;
}

std::string Tavlo_Clip::name() const {
  std::string n = platform::deletingPathExtension(platform::lastPathComponent(_clipPath));
  return n.empty() ? "Tavlo_Unknown" : n;
}

// Joins two text hashes, the creation time and the file size, each cut to 32 bits: a file of
// 5368709120 bytes (0x140000000) shows as 40000000. A missing date or unreadable size counts as 0.
// The text is 35 characters long, so it fits the buffer with its end mark.
std::string Tavlo_Clip::clipID() const {
  char text[40];
  int64_t seconds = _createDate ? static_cast<int64_t>(_createDate->secondsSince1970) : 0;
  uint32_t size = static_cast<uint32_t>(fileSize(_clipPath).value_or(0));
  std::snprintf(text, sizeof text, "%08X-%08X-%08X-%08X", textHash(_cameraModel), textHash(_firmwareVersion),
                static_cast<uint32_t>(static_cast<int32_t>(seconds)), size);
  return text;
}

std::optional<std::string> Tavlo_Clip::displayFormat() const {
  long h = std::lround(_movieRect.second);
  if (h < 0) h = 0;
  static const std::pair<double, const char*> kRates[] = {
      {23.976, "%ldp23.976"}, {23.98, "%ldp23.98"}, {24, "%ldp24"},
      {25, "%ldp25"},         {29.97, "%ldp29.97"}, {30, "%ldp30"},
      {50, "%ldp50"},         {59.94, "%ldp59.94"}, {60, "%ldp60"}};
  for (const auto& [rate, format] : kRates) {
    // The tolerance takes in exact fractional rates yet keeps neighbours apart: 24000/1001 is
    // about 23.97602 and matches 23.976, but not 23.98, which is 0.004 away. With a height of 1080
    // that gives 1080p23.976. A rate outside the table gives nullopt.
    if (std::fabs(_frameRate - rate) < 0.001) {
      char text[32];
      std::snprintf(text, sizeof text, format, h);
      return std::string(text);
    }
  }
  return std::nullopt;
}

// 23.976 becomes 24 and 29.97 becomes 30.
double Tavlo_Clip::shootingRate() const { return std::round(_frameRate); }

double Tavlo_Clip::videoDataSize() const { return static_cast<double>(fileSize(_clipPath).value_or(0)); }

// A clip without an audio description reports 0 here and in the next two methods.
uint32_t Tavlo_Clip::sampleRate() const {
  return _audioStreamBasicDescription ? static_cast<uint32_t>(_audioStreamBasicDescription->mSampleRate) : 0;
}

uint32_t Tavlo_Clip::bitsPerSample() const {
  return _audioStreamBasicDescription ? _audioStreamBasicDescription->mBitsPerChannel : 0;
}

uint32_t Tavlo_Clip::numberOfAudioChannels() const {
  return _audioStreamBasicDescription ? _audioStreamBasicDescription->mChannelsPerFrame : 0;
}

const platform::movie::AudioStreamBasicDescription* Tavlo_Clip::audioStreamBasicDescription() const {
  return _audioStreamBasicDescription ? &*_audioStreamBasicDescription : nullptr;
}

// The pointer leads into the clip's own storage, so the caller must not free it or use it after
// the clip is gone. Without a layout, size is left untouched, so test the pointer before reading
// it. audioMagicCookie follows the same rules.
const void* Tavlo_Clip::audioChannelLayout(uint32_t* size) const {
  if (!_audioChannelLayout) return nullptr;
  if (size) *size = _audioChannelLayoutSize;
  return _audioChannelLayout->data();
}

const void* Tavlo_Clip::audioMagicCookie(uint32_t* size) const {
  if (!_audioMagicCookie) return nullptr;
  if (size) *size = _audioMagicCookieSize;
  return _audioMagicCookie->data();
}

void Tavlo_Clip::addProperty(PlistValue& list, const char* identifier, const char* name) {
  PlistValue entry;
  entry.set("identifier", identifier);
  entry.set("name", name);
  list.append(std::move(entry));
}

// The identifiers here are the keys that valueForKey looks up in its table, so a new property
// needs an entry in both.
PlistValue Tavlo_Clip::extendedProperties() const {
  PlistValue list(PlistValue::Array{});
  addProperty(list, "tavlo_Av", "Av( Aperture Value )");
  addProperty(list, "tavlo_Tv", "Tv( Shutter Speed )");
  addProperty(list, "tavlo_ISO", "ISO Speed");
  addProperty(list, "tavlo_LensName", "Lens");
  addProperty(list, "tavlo_FocalLength", "Focal Length");
  addProperty(list, "tavlo_LookPreset", "Look Preset");
  addProperty(list, "tavlo_WhiteBalance", "White Balance");
  return list;
}

std::string Tavlo_Clip::tavlo_srcFileName() const { return platform::lastPathComponent(_clipPath); }

std::optional<PlistValue> Tavlo_Clip::valueForKey(const std::string& key) const {
  const std::pair<const char*, std::optional<std::string> (Tavlo_Clip::*)() const> texts[] = {
      {"tavlo_Av", &Tavlo_Clip::tavlo_Av},
      {"tavlo_Tv", &Tavlo_Clip::tavlo_Tv},
      {"tavlo_ISO", &Tavlo_Clip::tavlo_ISO},
      {"tavlo_LensName", &Tavlo_Clip::tavlo_LensName},
      {"tavlo_FocalLength", &Tavlo_Clip::tavlo_FocalLength},
      {"tavlo_LookPreset", &Tavlo_Clip::tavlo_LookPreset},
      {"tavlo_WhiteBalance", &Tavlo_Clip::tavlo_WhiteBalance}};
  for (const auto& [name, getter] : texts) {
    if (key == name) {
      auto value = (this->*getter)();
      // A known key without a value and an unknown key look the same to the caller: both give
      // nullopt.
      if (!value) return std::nullopt;
      return PlistValue(*value);
    }
  }
  if (key == "tavlo_srcFileName") return PlistValue(tavlo_srcFileName());
  if (key == "tavlo_clipID") return PlistValue(tavlo_clipID());
  return std::nullopt;
}

// Two nested lists around one dictionary: the outer list has one element, a list whose only
// element holds the path of the movie.
PlistValue Tavlo_Clip::ingestSourceFiles() const {
  PlistValue entry;
  entry.set("MediaSetPath", _clipPath);
  PlistValue inner(PlistValue::Array{});
  inner.append(std::move(entry));
  PlistValue outer(PlistValue::Array{});
  outer.append(std::move(inner));
  return outer;
}

// The clip keeps ownership, and later calls return the same session.
radhost::MIORADIngestObject* Tavlo_Clip::ingestObject() {
  if (!_ingestObject) {
    auto session = std::make_unique<Tavlo_IngestObject>();
    // The path is set only after initialize returns 0. The session is kept in either case, so a
    // failed start is not tried again.
    if (session->initialize(nullptr) == 0) {
      const PlistValue files = ingestSourceFiles();
      session->setPathSet(&files, nullptr);
    }
    session->setCreateDate(_createDate);
    _ingestObject = std::move(session);
  }
  return _ingestObject.get();
}
