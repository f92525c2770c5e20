// Camera settings from a thumbnail's EXIF data and maker note.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Discard.h"
#include "platform/rix/CameraSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::discard(platform::rix::readCameraSettings(platform::Bytes(data, data + size)),
                    "only a crash counts");
  return 0;
}
