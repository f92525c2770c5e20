// tavlo-host: the host editor's side of the log-and-transfer interface, as a
// command line. Loads a plug-in bundle, asks it about folders and prints
// what it answers as JSON.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/Ingest.h"
#include "peers/tavlo-host/LeftOut.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/radhost/MIORAD.h"

using nlohmann::json;

namespace {

constexpr const char* kUsage =
    "usage: tavlo-host [--plugin BUNDLE] [--host-bundle BUNDLE] COMMAND ARGS\n"
    "  volumes PATH...   the recognised volumes among PATH... (path, name, movies)\n"
    "  clips PATH        the clips of the volume at PATH with every property\n"
    "  summary PATH      one line per clip of the volume at PATH, for people\n"
    "  formats           the plug-in's target formats for this host\n"
    "%s"
    "The plug-in is Tavlo.bundle beside this program unless --plugin names one;\n"
    "--host-bundle gives the host's own bundle (its CFBundleVersion and strings).\n"
    "Movie files found where clips go that are no clips are named on standard\n"
    "error with the reason.\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

int usageError(const char* why) {
  std::fprintf(stderr, "tavlo-host: %s\n", why);
  std::fprintf(stderr, kUsage, kIngestUsage);
  return 2;
}

int failure(const std::string& why) {
  std::fprintf(stderr, "tavlo-host: %s\n", why.c_str());
  return 1;
}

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
  return nullptr;
}

json optionalText(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json isoDate(const std::optional<radhost::Date>& d) {
  if (!d) return nullptr;
  std::time_t t = static_cast<std::time_t>(std::floor(d->secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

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
    for (int s = 24; s >= 0; s -= 8) kind.push_back(static_cast<char>(t.kind() >> s));
    json track{{"kind", kind}, {"enabled", t.enabled()}};
    if (t.media.description && t.media.description->timecode) {
      auto at = t.media.timecodeAtTime(0);
      if (at) track["start"] = platform::movie::timecodeToString(at->definition, at->record);
      track["sourceName"] = t.media.description->timecode->sourceName;
    }
    tracks.push_back(track);
  }
  return json{{"tracks", tracks}};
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
  uint32_t size = 0;
  o["audioChannelLayout"] = c.audioChannelLayout(&size) ? json{{"size", size}} : json(nullptr);
  size = 0;
  o["audioMagicCookie"] = c.audioMagicCookie(&size) ? json{{"size", size}} : json(nullptr);
  o["ingestSourceFiles"] = toJson(c.ingestSourceFiles());
  o["previewMovie"] = movieSummary(c.previewMovie());
  json extended = json::object();
  const auto props = c.extendedProperties();
  o["extendedProperties"] = toJson(props);
  if (const auto* list = props.array()) {
    for (const auto& p : *list) {
      std::string id = p.stringFor("identifier");
      auto value = c.valueForKey(id);
      o[id] = value ? toJson(*value) : json(nullptr);
    }
  }
  for (const char* key : {"tavlo_srcFileName", "tavlo_clipID"}) {
    auto value = c.valueForKey(key);
    o[key] = value ? toJson(*value) : json(nullptr);
  }
  return o;
}

std::vector<std::string> moviePaths(radhost::MIORADPlugin& plugin, const radhost::VolumeRef& volume) {
  std::vector<std::string> paths;
  auto clips = plugin.clipsForVolume(volume);
  if (!clips) return paths;
  for (const auto& clip : *clips) {
    if (std::string path = tavlo_host::moviePathOf(*clip); !path.empty()) paths.push_back(path);
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  platform::RunLoop::main();
  std::string pluginPath =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "Tavlo.bundle").string();
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(kUsage, kIngestUsage);
      return 0;
    }
    if (a == "--plugin" || a == "--host-bundle") {
      if (i + 1 >= argc) return usageError("missing value");
      if (a == "--plugin") {
        pluginPath = argv[++i];
      } else {
        platform::Bundle::setMainBundlePath(argv[++i]);
      }
      continue;
    }
    break;
  }
  if (i >= argc) return usageError("no command");
  std::string command = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);
  if (command != "volumes" && command != "clips" && command != "summary" && command != "formats" &&
      command != "ingest") {
    return usageError("unknown command");
  }
  if ((command == "volumes" && args.empty()) ||
      ((command == "clips" || command == "summary") && args.size() != 1) ||
      (command == "formats" && !args.empty()) || (command == "ingest" && args.empty())) {
    return usageError("wrong arguments");
  }

  auto bundle = platform::Bundle::open(pluginPath);
  if (!bundle) return failure("no plug-in bundle at " + pluginPath);
  auto* entry = static_cast<radhost::MIORADPluginEntry*>(bundle->principalClass());
  if (!entry || entry->interfaceVersion != radhost::kMIORADInterfaceVersion || !entry->createFactory) {
    return failure("cannot load the plug-in: " +
                   (bundle->loadError().empty() ? "no entry" : bundle->loadError()));
  }
  std::unique_ptr<radhost::MIORADPluginRegisterBundle> factory(entry->createFactory());
  const auto* plugins = bundle->infoDictionary().get("RADPlugins");
  const auto* first = plugins ? plugins->at(0) : nullptr;
  radhost::MIORADPlugin* plugin =
      factory->pluginForID(first ? std::optional(first->stringFor("PluginID")) : std::nullopt);
  if (!plugin) return failure("the plug-in does not answer to its identifier");
  plugin->initialize();
  plugin->activate();

  json out = json::array();
  int status = 0;
  if (command == "ingest") {
    status = runIngest(*plugin, args);
    plugin->deactivate();
    plugin->shutdown();
    return status;
  }
  if (command == "formats") {
    out = toJson(plugin->targetFormats());
  } else if (command == "volumes") {
    for (const std::string& path : args) {
      auto volume = plugin->volumeWithPath(path, nullptr);
      const std::vector<std::string> movies =
          volume ? moviePaths(*plugin, volume) : std::vector<std::string>{};
      tavlo_host::reportMoviesLeftOut(path, movies);
      if (!volume) continue;
      out.push_back({{"path", volume->path()}, {"name", volume->name()}, {"movies", movies}});
    }
  } else {
    auto volume = plugin->volumeWithPath(args[0], nullptr);
    std::vector<std::string> movies;
    auto clips = volume ? plugin->clipsForVolume(volume) : std::nullopt;
    if (clips) {
      for (const auto& clip : *clips) {
        out.push_back(clipJson(*clip));
        movies.push_back(tavlo_host::moviePathOf(*clip));
      }
    }
    tavlo_host::reportMoviesLeftOut(args[0], movies);
    if (!volume) status = failure(args[0] + " is not a volume of this plug-in");
  }
  plugin->deactivate();
  plugin->shutdown();
  if (status != 0) return status;
  if (command == "summary") {
    for (const auto& c : out) {
      auto text = [&](const char* key) {
        return c[key].is_string() ? c[key].get<std::string>() : std::string("-");
      };
      std::printf("%s: %s start %s (%s), %s, %s %s ISO %s, sound %u Hz x%u, id %s\n", text("name").c_str(),
                  text("displayFormat").c_str(), text("mediaStart").c_str(),
                  c["isDropFrame"].get<bool>() ? "drop frame" : "non-drop", text("deviceModelName").c_str(),
                  text("tavlo_Av").c_str(), text("tavlo_Tv").c_str(), text("tavlo_ISO").c_str(),
                  c["sampleRate"].get<unsigned>(), c["numberOfAudioChannels"].get<unsigned>(),
                  text("clipID").c_str());
    }
  } else {
    std::printf("%s\n", out.dump(2).c_str());
  }
  return 0;
}
