#include "Prj/services/SystemVersion.h"

#include <string>

#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Settings.h"

std::optional<uint32_t> gestaltSystemVersion() {
  std::string text = platform::settings().string("OSTRAND_SYSTEM_VERSION", "10.9.5");
  MIGetInfo& info = MIGetInfo::sharedMIGetInfo();
  int32_t major = info.numberWithCFBundleVersion(text, 1);
  int32_t minor = info.numberWithCFBundleVersion(text, 2);
  int32_t fix = info.numberWithCFBundleVersion(text, 3);
  if (major <= 0 || major > 99 || minor < 0 || fix < 0) return std::nullopt;
  auto capped = [](int32_t v) { return static_cast<uint32_t>(v > 9 ? 9 : v); };
  uint32_t majorBcd = static_cast<uint32_t>((major / 10) << 4 | (major % 10));
  return majorBcd << 8 | capped(minor) << 4 | capped(fix);
}
