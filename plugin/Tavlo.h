// The plug-in object: what the plug-in reports about itself, how it decides
// that a folder is one of the camera's cards (or a copy of one), and the
// clips of a card. Discovery scans the folders afresh at every call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

namespace platform {
class Bundle;
}
class Tavlo_Volume;

// Keeps the bundle, the volumes found and the notification center between calls. Clips are built
// on request and not kept here.
class Tavlo : public radhost::MIORADPlugin {
 public:
  Tavlo();
  ~Tavlo() override;

  // These three look the value up at each call and give nullopt when the entry is missing.
  std::optional<std::string> name() const override { return pluginInfo("PluginName"); }
  std::optional<std::string> uuid() const override { return pluginInfo("PluginID"); }
  std::optional<std::string> version() const override { return pluginInfo("PluginVersion"); }
  // The bundle is fetched in the constructor, so these steps have nothing to do and report
  // success; shutdown is the one that releases state.
  bool initialize() override { return true; }
  bool activate() override { return true; }
  bool deactivate() override { return true; }
  bool shutdown() override;
  void setNotificationCenter(std::shared_ptr<radhost::MIORADNotificationCenter> center) override;
  bool pathIsValidVolume(const std::optional<std::string>& path) override;
  radhost::VolumeRef volumeWithPath(const std::optional<std::string>& path, radhost::Error* error) override;
  radhost::ImageRef iconForVolumeWithPath(const std::string& path) override;
  std::optional<std::vector<radhost::ClipRef>> clipsForVolume(const radhost::VolumeRef& volume) override;
  std::optional<std::vector<radhost::VolumeRef>> invalidVolumesWithErrors(
      std::vector<radhost::Error>* errors) override;
  std::optional<std::vector<radhost::VolumeRef>> additionalVolumes() override { return std::nullopt; }
  void observeValueForKeyPath(const std::string&, void*, const radhost::PlistValue&, void*) override {}
  radhost::PlistValue targetFormats() override;

  bool checkPathForVolume(const std::optional<std::string>& path);

 private:
  std::optional<std::string> pluginInfo(const char* key) const;
  // PrivateUtility
  bool checkValidContents(const std::string& volumePath, const std::string& subPath);
  // The volume goes in by value, so a caller must keep the returned pointer: a null passed in is
  // not updated when a volume gets made.
  std::shared_ptr<Tavlo_Volume> volumeWithValidContens(std::shared_ptr<Tavlo_Volume> volume,
                                                       const std::string& volumePath,
                                                       const std::optional<std::string>& subPath);

  // Null when no plug-in bundle was obtained, so pluginInfo and iconForVolumeWithPath test it
  // first.
  std::shared_ptr<platform::Bundle> _bundle;
  // nullopt until the first volume is found and again after shutdown; invalidVolumesWithErrors
  // then returns nullopt too.
  std::optional<std::vector<std::shared_ptr<Tavlo_Volume>>> _volumes;
  std::shared_ptr<radhost::MIORADNotificationCenter> _pluginNotificationCenter;
};
