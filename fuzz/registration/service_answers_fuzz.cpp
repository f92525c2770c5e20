// The online service's answers as the exchange reads them: result codes,
// API sets, interface addresses, the open address, and a request built from
// a second directory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Xml.h"
#include "platform/sorrel/Secret.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string answer(reinterpret_cast<const char*>(data), size);
  MIGetInfo& info = MIGetInfo::sharedMIGetInfo();
  platform::discard(info.searchStatus(answer, "cap:status", "cap:code"), "only a crash counts");
  platform::discard(info.searchStatus(answer, "cap:status", "cap:maintenance_url"), "only a crash counts");
  platform::discard(info.searchRegistURL(answer, "registration:open_url"), "only a crash counts");
  platform::discard(info.getURLStrings(answer, "cap:cap_api_set", "NBE"), "only a crash counts");
  if (auto document = platform::XmlDocument::parse(answer))
    platform::discard(info.searchProtocolVersionAndParentIndex(*document), "only a crash counts");
  platform::PlistValue userInfo(platform::PlistValue::Dict{{"IC_userID", answer}, {"IC_accessed", 1}});
  sorrel::Secret request = info.createXMLString(userInfo, answer, "Trellis/1.0(Macintosh)");
  // Whatever the answer held, the request is well-formed XML.
  if (!platform::XmlDocument::parse(request.view())) __builtin_trap();
  return 0;
}
