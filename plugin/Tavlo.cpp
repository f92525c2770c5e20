/*
 * Recognises a camera card by opening its movies as clips, and remembers each volume it builds.
 * The validity check and volumeWithPath look in the same places: movie files at the top of the
 * path and in the direct subfolders of DCIM, not in DCIM itself. The check stops at the first
 * acceptable clip, while volumeWithPath goes on and stores the path of each one in the volume,
 * from which clipsForVolume later builds fresh clips. Volumes gather in _volumes until shutdown,
 * and invalidVolumesWithErrors reports from that list.
 */
#include "plugin/Tavlo.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemRoot.h"
#include "plugin/Tavlo_Clip.h"
#include "plugin/Tavlo_RIXManager.h"
#include "plugin/Tavlo_Volume.h"

using radhost::PlistValue;

namespace {

// A folder's entries in name order; a folder that cannot be listed is empty.
std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // Stepping on with the error-code form: the range loop's step throws, and
  // this runs in the host's process.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // directory_iterator promises no order, so sorting makes the scan, and with it the order of a
  // volume's clips, repeatable. Names read before a listing error are kept.
  std::sort(names.begin(), names.end());
  return names;
}

// The comparison is exact: an extension that reaches it as "mov" does not count.
bool isMovieFile(const std::string& name) { return platform::pathExtension(name) == "MOV"; }

}  // namespace

Tavlo::Tavlo() : _bundle(Tavlo_RIXManager::pluginBundle()) {}

Tavlo::~Tavlo() = default;

// Looks only at the first entry of RADPlugins. A missing bundle, list, entry or key, or a value
// that is not a string, ends in nullopt.
std::optional<std::string> Tavlo::pluginInfo(const char* key) const {
  if (!_bundle) return std::nullopt;
  const PlistValue* first = _bundle->infoDictionary().get("RADPlugins");
  first = first ? first->at(0) : nullptr;
  const PlistValue* value = first ? first->get(key) : nullptr;
  if (!value || !value->string()) return std::nullopt;
  return *value->string();
}

// Drops only this object's references: a volume the host still holds lives on.
bool Tavlo::shutdown() {
  _volumes.reset();
  _pluginNotificationCenter.reset();
  return true;
}

void Tavlo::setNotificationCenter(std::shared_ptr<radhost::MIORADNotificationCenter> center) {
  _pluginNotificationCenter = std::move(center);
}

bool Tavlo::pathIsValidVolume(const std::optional<std::string>& path) { return checkPathForVolume(path); }

// Each candidate is opened as a full Tavlo_Clip and then dropped, so the answer rests on the
// clip's own test and not on the file name alone.
bool Tavlo::checkPathForVolume(const std::optional<std::string>& path) {
  if (!path) return false;
  for (const std::string& entry : listFolder(*path)) {
    if (entry == "DCIM") {
      for (const std::string& sub : listFolder(platform::appendPathComponent(*path, "DCIM"))) {
        // checkValidContents takes a path relative to the card, so a subfolder 100ABC is passed as
        // DCIM/100ABC.
        if (checkValidContents(*path, platform::appendPathComponent("DCIM", sub))) return true;
      }
    } else if (isMovieFile(entry)) {
      if (Tavlo_Clip::clipWithMovPath(platform::appendPathComponent(*path, entry), std::nullopt, this))
        return true;
    }
  }
  return false;
}

bool Tavlo::checkValidContents(const std::string& volumePath, const std::string& subPath) {
  std::string folder = platform::appendPathComponent(volumePath, subPath);
  for (const std::string& entry : listFolder(folder)) {
    if (!isMovieFile(entry)) continue;
    if (Tavlo_Clip::clipWithMovPath(platform::appendPathComponent(folder, entry), std::nullopt, this))
      return true;
  }
  return false;
}

// Takes the volume built so far, or null, and returns it with this folder's clips added. The
// volume is made only when the first acceptable clip turns up, so a path without one yields null.
// Its root stays volumePath even when the clips come from a subfolder.
std::shared_ptr<Tavlo_Volume> Tavlo::volumeWithValidContens(std::shared_ptr<Tavlo_Volume> volume,
                                                            const std::string& volumePath,
                                                            const std::optional<std::string>& subPath) {
  std::string folder = subPath ? platform::appendPathComponent(volumePath, *subPath) : volumePath;
  for (const std::string& entry : listFolder(folder)) {
    if (!isMovieFile(entry)) continue;
    std::string full = platform::appendPathComponent(folder, entry);
    if (!Tavlo_Clip::clipWithMovPath(full, std::nullopt, this)) continue;
    if (!volume) {
      volume = Tavlo_Volume::volumeWithPath(volumePath, iconForVolumeWithPath(volumePath));
      // Without a volume there is nowhere to put the path, so the scan of this folder ends and
      // null goes back to the caller.
      if (!volume) break;
    }
    volume->movPathArray().push_back(full);
  }
  return volume;
}

radhost::VolumeRef Tavlo::volumeWithPath(const std::optional<std::string>& path, radhost::Error*) {
  if (!path) return nullptr;
  auto volume = volumeWithValidContens(nullptr, *path, std::nullopt);
  // A path with no DCIM folder gives an empty list here, so top-level movies alone are enough.
  // Passing the result from folder to folder keeps one volume for the whole card, with the
  // top-level clips first.
  for (const std::string& sub : listFolder(platform::appendPathComponent(*path, "DCIM"))) {
    volume = volumeWithValidContens(volume, *path, platform::appendPathComponent("DCIM", sub));
  }
  if (volume) {
    if (!_volumes) _volumes.emplace();
    _volumes->push_back(volume);
  }
  return volume;
}

// The path plays no part: the icon comes from the bundle. A null result does not stop discovery,
// since volumeWithValidContens passes it on as it is.
radhost::ImageRef Tavlo::iconForVolumeWithPath(const std::string&) {
  if (!_bundle) return nullptr;
  auto path = _bundle->pathForResource("icon", "pdf");
  if (!path) return nullptr;
  auto bytes = platform::readFile(*path, 16u << 20);
  if (!bytes) return nullptr;
  return std::make_shared<radhost::Image>(radhost::Image{std::move(bytes.value())});
}

std::optional<std::vector<radhost::ClipRef>> Tavlo::clipsForVolume(const radhost::VolumeRef& volume) {
  // dynamic_cast turns a null pointer or another class's volume into null, so both get nullopt.
  auto* ours = dynamic_cast<Tavlo_Volume*>(volume.get());
  if (!ours) return std::nullopt;
  std::optional<std::vector<radhost::ClipRef>> clips;
  for (const std::string& path : ours->movPathArray()) {
    // The movie is opened again, this time with the volume's path so that the clip gets a reel
    // name. One that no longer passes is left out, and if none passes the result is nullopt, not
    // an empty list.
    if (auto clip = Tavlo_Clip::clipWithMovPath(path, ours->path(), this)) {
      if (!clips) clips.emplace();
      clips->push_back(clip);
    }
  }
  return clips;
}

std::optional<std::vector<radhost::VolumeRef>> Tavlo::invalidVolumesWithErrors(
    std::vector<radhost::Error>* errors) {
  std::optional<std::vector<radhost::VolumeRef>> volumes;
  if (_volumes) volumes.emplace(_volumes->begin(), _volumes->end());
  if (!errors) return volumes;
  // One error is written whatever the number of volumes, and it names the first of them.
  std::string name = (_volumes && !_volumes->empty()) ? _volumes->front()->name() : "(null)";
  auto host = platform::Bundle::main();
  // The host's text, or empty text when its table lacks the key: the lookup
  // answers the fallback then, and a blank one stands for "none".
  std::string text = host ? host->localizedString("\"%@\" was removed from the network.", " ", "RAD") : "";
  if (text == " ") text.clear();
  radhost::Error error;
  error.domain = radhost::kNSFilePathErrorKey;
  error.code = 0;
  error.userInfo.set(radhost::kNSLocalizedDescriptionKey, platform::format(text, name));
  *errors = {error};
  return volumes;
}

PlistValue Tavlo::targetFormats() {
  auto host = platform::Bundle::main();
  std::string hostVersion = host ? host->infoString("CFBundleVersion") : "";
  // Each constant packs the four ASCII letters of its name, first letter in the high byte: 0x61,
  // 0x70, 0x34, 0x68 give 0x61703468 for ap4h.
  const int64_t ap4h = 0x61703468, apch = 0x61706368, apcn = 0x6170636E, apco = 0x6170636F, apcs = 0x61706373,
                icod = 0x69636F64;
  PlistValue codes(PlistValue::Array{});
  std::vector<int64_t> list = hostVersion.compare("7.0") < 0
                                  ? std::vector<int64_t>{apch, apcn, icod}
                                  : std::vector<int64_t>{ap4h, apch, apcn, apco, apcs, icod};
  for (int64_t code : list) codes.append(PlistValue(code));
  PlistValue entry;
  entry.set("supportedTargetFormats", std::move(codes));
  // Index 0 makes the order of the list matter: that place holds apch in the short list and ap4h
  // in the long one.
  entry.set("preferredTargetFormatIndex", PlistValue(int64_t{0}));
  entry.set("name", "RVX MOVIE");
  PlistValue result(PlistValue::Array{});
  result.append(std::move(entry));
  return result;
}
