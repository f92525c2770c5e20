// Camera settings from a thumbnail's EXIF data and maker note.
#include <cstddef>
#include <cstdint>

#include "platform/rix/CameraSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)platform::rix::readCameraSettings(platform::Bytes(data, data + size));
  return 0;
}
