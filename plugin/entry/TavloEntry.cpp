// The bundle's principal-class entry: how the host makes Tavlo_Factory.
#include "platform/foundation/Bundle.h"
#include "platform/radhost/MIORAD.h"
#include "plugin/Tavlo_Factory.h"

namespace {
radhost::MIORADPluginRegisterBundle* createFactory() { return new Tavlo_Factory(); }
const radhost::MIORADPluginEntry kEntry{radhost::kMIORADInterfaceVersion, "Tavlo_Factory", &createFactory};
}  // namespace

extern "C" __attribute__((visibility("default"))) void* BundlePrincipalClass() {
  return const_cast<radhost::MIORADPluginEntry*>(&kEntry);
}
