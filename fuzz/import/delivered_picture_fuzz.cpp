// The image description a host receives with the first delivered picture:
// any bytes behind a size that claims no more than is there, no crash, and
// a picture found has a size and keeps only whole extension atoms.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "peers/tavlo-host/DeliveredPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::vector<uint8_t> description(data, data + size);
  // The plug-in's contract: the description's own size is what is there.
  const uint32_t n = static_cast<uint32_t>(size);
  description[0] = static_cast<uint8_t>(n >> 24);
  description[1] = static_cast<uint8_t>(n >> 16);
  description[2] = static_cast<uint8_t>(n >> 8);
  description[3] = static_cast<uint8_t>(n);
  auto picture = tavlo_host::parseDeliveredPicture(description.data());
  if (picture) {
    if (!picture->width || !picture->height) std::abort();
    if (picture->extensions.size() > size - 86) std::abort();
    if (!picture->aspectH || !picture->aspectV) std::abort();
  }
  return 0;
}
