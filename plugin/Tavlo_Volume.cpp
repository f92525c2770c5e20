/*
 * Makes volume objects through one factory and derives the display name from the last component of
 * the stored path.
 */
#include "plugin/Tavlo_Volume.h"

#include "platform/foundation/SystemRoot.h"

std::shared_ptr<Tavlo_Volume> Tavlo_Volume::volumeWithPath(const std::optional<std::string>& path,
                                                           radhost::ImageRef icon) {
  // A missing path gives null, while an empty string is accepted.
  if (!path) return nullptr;
  std::shared_ptr<Tavlo_Volume> volume(new Tavlo_Volume());
  volume->_path = *path;
  volume->_icon = std::move(icon);
  return volume;
}

std::string Tavlo_Volume::name() const { return platform::lastPathComponent(_path); }

std::shared_ptr<Tavlo_Volume> Tavlo_Volume::copy() const { return volumeWithPath(_path, _icon); }
