/*
 * Turns a clip's properties into one flat JSON object for listings and side-car files. clipJson
 * asks the clip for each value in turn and passes it through small converters: toJson for property
 * lists, isoDate for dates, and local helpers for optional text, images and the preview movie.
 * Absent optional values become null instead of losing their key, and binary values are reduced to
 * their size. The functions share no state, so they can be called in any order.
 */
#include "peers/tavlo-host/ClipJson.h"

#include <cmath>
#include <ctime>

using nlohmann::json;

namespace tavlo_host {

namespace {

// Null stands for a text the clip does not have, which keeps it apart from an empty one.
json optionalText(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// Reports only the kind and byte count, never the picture itself. The kind is judged from the
// first two bytes, and the length tests come first so that a short or empty buffer is never read
// past its end.
json image(const radhost::ImageRef& img) {
  if (!img) return nullptr;
  const auto& b = img->bytes;
  std::string type = (b.size() > 2 && b[0] == 0xFF && b[1] == 0xD8) ? "jpeg"
                     : (b.size() > 4 && b[0] == '%' && b[1] == 'P') ? "pdf"
                                                                    : "other";
  return json{{"type", type}, {"size", b.size()}};
}

json movieSummary(const std::shared_ptr<platform::movie::Movie>& movie) {
  if (!movie) return nullptr;
  json tracks = json::array();
  for (const auto& t : movie->tracks) {
    std::string kind;
    // Unpacks the four-character code from the highest byte down: 0x76696465 gives "v", "i", "d",
    // "e".
    for (int s = 24; s >= 0; s -= 8) kind.push_back(static_cast<char>(t.kind() >> s));
    json track{{"kind", kind}, {"enabled", t.enabled()}};
    if (t.media.description && t.media.description->timecode) {
      auto at = t.media.timecodeAtTime(0);
      // The start is left out when no timecode is found at time 0; the source name is still
      // written.
      if (at) track["start"] = platform::movie::timecodeToString(at->definition, at->record);
      track["sourceName"] = t.media.description->timecode->sourceName;
    }
    tracks.push_back(track);
  }
  return json{{"tracks", tracks}};
}

}  // namespace

// Walks the property list recursively, so nesting is kept. Data shrinks to its byte count, and a
// date becomes a Unix time number here, not the text isoDate makes.
json toJson(const platform::PlistValue& v) {
  using K = platform::PlistValue::Kind;
  switch (v.kind()) {
    case K::Bool:
      return *v.boolean();
    case K::Integer:
      return *v.integer();
    case K::Real:
      return *v.real();
    case K::String:
      return *v.string();
    case K::Data:
      return json{{"bytes", v.data()->size()}};
    case K::Date:
      return v.date()->toUnix();
    case K::Array: {
      json a = json::array();
      for (const auto& e : *v.array()) a.push_back(toJson(e));
      return a;
    }
    case K::Dict: {
      json o = json::object();
      for (const auto& [k, e] : *v.dict()) o[k] = toJson(e);
      return o;
    }
  }
  // Reached only by a kind without a case above.
  return nullptr;
}

json isoDate(const std::optional<radhost::Date>& d) {
  if (!d) return nullptr;
  // Rounding down matters before 1970: -0.5 becomes -1, which is 23:59:59 on the last day of 1969,
  // where a plain cast would give 0 and the wrong year.
  std::time_t t = static_cast<std::time_t>(std::floor(d->secondsSince1970));
  std::tm tm{};
  // UTC, as the "Z" in the text promises; local time would make the result depend on the machine.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

json clipJson(radhost::MIORADClipDataSourceProtocol& c) {
  json o;
  o["name"] = c.name();
  o["clipID"] = c.clipID();
  o["format"] = c.format();
  o["sourceFormatName"] = c.sourceFormatName();
  o["displayFormat"] = optionalText(c.displayFormat());
  o["mediaStart"] = c.mediaStart();
  o["mediaDuration"] = c.mediaDuration();
  o["isDropFrame"] = c.isDropFrame();
  o["shootingRate"] = c.shootingRate();
  o["transportRate"] = c.transportRate();
  o["pulldown"] = c.pulldown();
  o["shouldRemoveDuplicateFramesAndPulldown"] = c.shouldRemoveDuplicateFramesAndPulldown();
  o["isDeletable"] = c.isDeletable();
  o["anamorphic"] = c.anamorphic();
  o["creationDate"] = isoDate(c.creationDate());
  o["lastChangeDate"] = isoDate(c.lastChangeDate());
  o["reelName"] = c.reelName();
  o["deviceManufacturer"] = c.deviceManufacturer();
  o["deviceModelName"] = optionalText(c.deviceModelName());
  o["deviceSerialNumber"] = optionalText(c.deviceSerialNumber());
  o["creator"] = c.creator();
  o["posterFrame"] = image(c.posterFrame());
  o["scene"] = optionalText(c.scene());
  o["shot"] = optionalText(c.shot());
  o["logNote"] = optionalText(c.logNote());
  o["clipDescription"] = optionalText(c.clipDescription());
  o["angle"] = optionalText(c.angle());
  o["metadata"] = c.metadata() ? toJson(*c.metadata()) : json(nullptr);
  o["videoDataSize"] = c.videoDataSize();
  // Asked for the first channel only, so this is not the total over the channels.
  o["dataSizeForAudioChannelIndex"] = c.dataSizeForAudioChannelIndex(0);
  o["sampleRate"] = c.sampleRate();
  o["bitsPerSample"] = c.bitsPerSample();
  o["numberOfAudioChannels"] = c.numberOfAudioChannels();
  if (const auto* asbd = c.audioStreamBasicDescription()) {
    o["audioStreamBasicDescription"] = {{"mSampleRate", asbd->mSampleRate},
                                        {"mFormatID", asbd->mFormatID},
                                        {"mFormatFlags", asbd->mFormatFlags},
                                        {"mBytesPerPacket", asbd->mBytesPerPacket},
                                        {"mFramesPerPacket", asbd->mFramesPerPacket},
                                        {"mBytesPerFrame", asbd->mBytesPerFrame},
                                        {"mChannelsPerFrame", asbd->mChannelsPerFrame},
                                        {"mBitsPerChannel", asbd->mBitsPerChannel}};
  } else {
    o["audioStreamBasicDescription"] = nullptr;
  }
  // Set to zero before each of the two calls, so that a size left by the layout cannot appear as
  // that of the cookie.
  uint32_t size = 0;
  o["audioChannelLayout"] = c.audioChannelLayout(&size) ? json{{"size", size}} : json(nullptr);
  size = 0;
  o["audioMagicCookie"] = c.audioMagicCookie(&size) ? json{{"size", size}} : json(nullptr);
  o["ingestSourceFiles"] = toJson(c.ingestSourceFiles());
  o["previewMovie"] = movieSummary(c.previewMovie());
  json extended = json::object();
  const auto props = c.extendedProperties();
  o["extendedProperties"] = toJson(props);
  // Extended values are also written at the top level under their own identifiers. An identifier
  // equal to a key set earlier replaces that entry.
  if (const auto* list = props.array()) {
    for (const auto& p : *list) {
      std::string id = p.stringFor("identifier");
      auto value = c.valueForKey(id);
      o[id] = value ? toJson(*value) : json(nullptr);
    }
  }
  // Asked for by name, so both keys are present, if only as null, even when the extended list does
  // not mention them.
  for (const char* key : {"tavlo_srcFileName", "tavlo_clipID"}) {
    auto value = c.valueForKey(key);
    o[key] = value ? toJson(*value) : json(nullptr);
  }
  return o;
}

}  // namespace tavlo_host
