// One recognised card or card copy: its folder and the movie files on it
// that passed clip validation, root folder first, then each folder in DCIM.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

class Tavlo_Volume : public radhost::MIORADVolumeDataSourceProtocol {
 public:
  static std::shared_ptr<Tavlo_Volume> volumeWithPath(const std::optional<std::string>& path,
                                                      radhost::ImageRef icon);

  std::string name() const override;
  std::string path() const override { return _path; }
  radhost::ImageRef icon() const override { return _icon; }
  void willUnmount() override {}
  void didUnmount() override {}

  std::vector<std::string>& movPathArray() { return _movPathArray; }
  // The same path and icon, no movies.
  std::shared_ptr<Tavlo_Volume> copy() const;

 private:
  Tavlo_Volume() = default;
  std::string _path;
  radhost::ImageRef _icon;
  std::vector<std::string> _movPathArray;
};
