// Where a transfer's in and out points fall in a clip's video, as the host
// works it out from the clip's movie: the plug-in starts at the frame shown
// at the in point and leaves stopping at the out point to the host.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

struct ClipTiming {
  uint32_t timeScale = 0;   // of the video media: the unit of the delivered frame times
  int64_t inFrameTime = 0;  // display time of the in-point frame, from the display start
  int64_t frames = 0;       // frames from the in point up to the out point
  double frameRate = 0;

  // Whether the delivered frame with this output time starts at or after
  // the out point (always false without one, or without a time scale).
  bool pastOutPoint(int64_t outputTime, const std::optional<MIORADTime64Specification>& outPoint) const {
    if (!outPoint || !timeScale || outPoint->mDenominator <= 0) return false;
    return static_cast<__int128>(inFrameTime + outputTime) * outPoint->mDenominator >=
           static_cast<__int128>(timeScale) * outPoint->mNumerator;
  }
};

// From the clip's preview movie; a time scale of 0 when it cannot be opened.
ClipTiming clipTiming(radhost::MIORADClipDataSourceProtocol& clip,
                      const std::optional<MIORADTime64Specification>& inPoint,
                      const std::optional<MIORADTime64Specification>& outPoint);

}  // namespace tavlo_host
