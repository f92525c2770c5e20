// The poster of any movie: the frame choice over broken headers, edits and
// tables, and the decoding and JPEG encoding of whatever that frame holds.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Discard.h"
#include "plugin/PosterImage.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoder's complaints about broken frames would be a line on the
  // error output for nearly every input.
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  platform::discard(quiet, "only a crash counts");
  using namespace platform::movie;
  auto movie = Movie::fromSource(memorySource(platform::Bytes(data, data + size)));
  if (!movie) return 0;
  auto poster = tavlo::moviePosterImage(*movie);
  platform::discard(poster, "only a crash counts");
  return 0;
}
