/*
 * Brings the plug-in up and down, and answers a host's questions about volumes, clips, settings
 * and timecodes. A HostPlugin must be loaded first, since the lookups take the plug-in it holds.
 * From a movie path, findClip works out the card, has the plug-in open it as a volume and compares
 * the movie path of each clip listed there.
 */
#include "peers/tavlo-host/HostPlugin.h"

#include <filesystem>

#include "peers/tavlo-host/HostRecord.h"
#include "platform/movie/Timecode.h"

namespace fs = std::filesystem;

namespace tavlo_host {

std::unique_ptr<HostPlugin> HostPlugin::load(const std::string& bundlePath, std::string& why) {
  std::unique_ptr<HostPlugin> host(new HostPlugin);
  host->bundle_ = platform::Bundle::open(bundlePath);
  if (!host->bundle_) {
    why = "no plug-in bundle at " + bundlePath;
    return nullptr;
  }
  auto* entry = static_cast<radhost::MIORADPluginEntry*>(host->bundle_->principalClass());
  // The version is compared before createFactory is looked at, so an entry of another interface
  // version is never called.
  if (!entry || entry->interfaceVersion != radhost::kMIORADInterfaceVersion || !entry->createFactory) {
    why = "cannot load the plug-in: " +
          (host->bundle_->loadError().empty() ? std::string("no entry") : host->bundle_->loadError());
    return nullptr;
  }
  host->factory_.reset(entry->createFactory());
  const auto* plugins = host->bundle_->infoDictionary().get("RADPlugins");
  const auto* first = plugins ? plugins->at(0) : nullptr;
  host->plugin_ =
      host->factory_->pluginForID(first ? std::optional(first->stringFor("PluginID")) : std::nullopt);
  // Returning here destroys the host with plugin_ still null, so its destructor neither
  // deactivates nor shuts down what was never started.
  if (!host->plugin_) {
    why = "the plug-in does not answer to its identifier";
    return nullptr;
  }
  host->plugin_->initialize();
  host->plugin_->activate();
  return host;
}

// Members go in reverse order after this body: the factory first, then the bundle that holds its
// code.
HostPlugin::~HostPlugin() {
  if (!plugin_) return;
  plugin_->deactivate();
  plugin_->shutdown();
}

std::string cardOf(const std::string& moviePath) {
  const fs::path movie(moviePath);
  // For /m/A/DCIM/100/x.MOV the walk tests 100, then DCIM, then A, which holds DCIM and is the
  // answer. The root folder itself is not tested.
  for (fs::path p = movie.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p / "DCIM", ec)) return p.string();
  }
  return movie.parent_path().string();
}

std::vector<radhost::ClipRef> clipsOf(radhost::MIORADPlugin& plugin, const std::string& path) {
  auto volume = path.empty() ? nullptr : plugin.volumeWithPath(path, nullptr);
  auto clips = volume ? plugin.clipsForVolume(volume) : std::nullopt;
  return clips ? std::vector<radhost::ClipRef>(clips->begin(), clips->end())
               : std::vector<radhost::ClipRef>{};
}

radhost::ClipRef findClip(radhost::MIORADPlugin& plugin, const std::string& path, const std::string& clipName,
                          std::string& why) {
  std::error_code ec;
  const bool isMovie = fs::is_regular_file(path, ec);
  const std::string moviePath = isMovie ? fs::absolute(path).lexically_normal().string() : std::string();
  const std::string card = isMovie ? cardOf(moviePath) : path;
  if (!isMovie && clipName.empty()) {
    why = path + " is no movie file, and no clip of it is named";
    return nullptr;
  }
  auto volume = card.empty() ? nullptr : plugin.volumeWithPath(card, nullptr);
  if (!volume) {
    why = path + " is not on a volume of this plug-in";
    return nullptr;
  }
  if (auto clips = plugin.clipsForVolume(volume)) {
    for (const auto& c : *clips) {
      // Both paths are normalised as text, so /a/./x.MOV and /a/x.MOV match. On a card the first
      // clip with the ID or name wins.
      const bool match = isMovie ? fs::path(moviePathOf(*c)).lexically_normal() == fs::path(moviePath)
                                 : (c->clipID() == clipName || c->name() == clipName);
      if (match) return c;
    }
  }
  why = "no clip " + (isMovie ? moviePath : clipName) + " on " + card;
  return nullptr;
}

std::string settingsText(radhost::MIORADClipDataSourceProtocol& clip) {
  std::string text;
  const auto props = clip.extendedProperties();
  if (const auto* list = props.array()) {
    for (const auto& p : *list) {
      auto value = clip.valueForKey(p.stringFor("identifier"));
      if (!value || !value->string() || value->string()->empty()) continue;
      if (!text.empty()) text += ", ";
      text += p.stringFor("name") + ": " + *value->string();
    }
  }
  return text;
}

std::string timecodeText(uint32_t frame, uint32_t fps, bool drop) {
  // numFrames is a single byte: 256 would be stored as 0.
  if (!fps || fps > 255) return {};
  platform::movie::TimecodeDefinition def;
  def.flags = drop ? platform::movie::kTCDropFrame : 0;
  def.numFrames = static_cast<uint8_t>(fps);
  return platform::movie::timecodeToString(def, platform::movie::frameNumberToTimecode(def, frame));
}

}  // namespace tavlo_host
