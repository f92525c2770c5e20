// What every host of the plug-in does before and around a transfer: load
// the bundle, find a volume's clips, and name a clip's metadata for people.
// The harness and the editors' producer share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

// A loaded, initialised and activated plug-in; deactivated and shut down
// when it goes.
class HostPlugin {
 public:
  // Nothing, with the reason in why, when the bundle cannot be loaded or does
  // not answer to its identifier.
  static std::unique_ptr<HostPlugin> load(const std::string& bundlePath, std::string& why);
  ~HostPlugin();
  HostPlugin(const HostPlugin&) = delete;
  HostPlugin& operator=(const HostPlugin&) = delete;

  radhost::MIORADPlugin& plugin() { return *plugin_; }

 private:
  HostPlugin() = default;
  std::shared_ptr<platform::Bundle> bundle_;
  std::unique_ptr<radhost::MIORADPluginRegisterBundle> factory_;
  radhost::MIORADPlugin* plugin_ = nullptr;
};

// The card a movie lies on: the nearest folder above it holding "DCIM", or
// else its own folder (a card's root folder holds movies too).
std::string cardOf(const std::string& moviePath);

// The clip of a movie file (by its path) or of a card (by clip ID or name);
// nothing, with the reason in why, when there is none.
radhost::ClipRef findClip(radhost::MIORADPlugin& plugin, const std::string& path, const std::string& clipName,
                          std::string& why);

// The clips of the volume at path, in the plug-in's order (none when it is
// not a volume of this plug-in).
std::vector<radhost::ClipRef> clipsOf(radhost::MIORADPlugin& plugin, const std::string& path);

// The camera settings as "Name: value, Name: value" from the clip's extended
// properties, empty ones left out.
std::string settingsText(radhost::MIORADClipDataSourceProtocol& clip);

// A delivered timecode as "HH:MM:SS:FF" (';' before the frames for drop
// frame); empty for a rate that cannot be one.
std::string timecodeText(uint32_t frame, uint32_t fps, bool drop);

}  // namespace tavlo_host
