// The bundle's entry object: creates the one plug-in object and hands it to
// the host that asks for it by its identifier.
#pragma once

#include <memory>

#include "platform/radhost/MIORAD.h"

class Tavlo;

class Tavlo_Factory : public radhost::MIORADPluginRegisterBundle {
 public:
  Tavlo_Factory();
  ~Tavlo_Factory() override;
  radhost::MIORADPlugin* pluginForID(const std::optional<std::string>& identifier) override;

 private:
  std::unique_ptr<Tavlo> _Tavlo_Plugin;
};
