// Stored passwords as the preference files may hold them: as text and as
// data, never more than a clean refusal when they are not ours.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "platform/sorrel/CipherData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::discard(sorrel::ZEPR_CipherData(platform::PlistValue(text), 2, "fuzz").plaintext(),
                    "only a crash counts");
  platform::discard(
      sorrel::ZEPR_CipherData(platform::PlistValue(platform::Bytes(data, data + size)), 2, "fuzz")
          .plaintext(),
      "only a crash counts");
  return 0;
}
