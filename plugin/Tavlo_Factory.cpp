/*
 * Creates the one plug-in together with the factory, which keeps ownership and lends a bare
 * pointer only for a matching identifier.
 */
#include "plugin/Tavlo_Factory.h"

#include "plugin/Tavlo.h"

Tavlo_Factory::Tavlo_Factory() : _Tavlo_Plugin(std::make_unique<Tavlo>()) {}

Tavlo_Factory::~Tavlo_Factory() = default;

radhost::MIORADPlugin* Tavlo_Factory::pluginForID(const std::optional<std::string>& identifier) {
  if (!identifier) return nullptr;
  auto uuid = _Tavlo_Plugin->uuid();
  if (!uuid || *uuid != *identifier) return nullptr;
  return _Tavlo_Plugin.get();
}
