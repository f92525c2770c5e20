// The picture a host learns from the first delivery's image description.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/FileIO.h"
#include "platform/movie/SampleDescription.h"

namespace tavlo_host {

// The picture as the first delivery describes it.
struct DeliveredPicture {
  uint16_t width = 0, height = 0;
  std::optional<platform::movie::NclcColor> color;
  platform::Bytes extensions;          // the 'colr', 'pasp', 'clap' and 'fiel' atoms, as delivered
  uint32_t aspectH = 1, aspectV = 1;   // 'pasp': the pixel aspect (both non-zero)
  uint8_t fields = 1, fieldOrder = 0;  // 'fiel': 1 progressive, 2 interlaced in the given order
};
// The description states its own size (its first four bytes), as the
// plug-in's contract has it; nothing when it is shorter than the 86 bytes of
// a video description or names no picture size. Extensions that do not
// parse are left out.
std::optional<DeliveredPicture> parseDeliveredPicture(const void* imageDescription);

}  // namespace tavlo_host
