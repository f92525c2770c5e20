// The movie reader and every lookup the plug-in and the decoder make.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Discard.h"
#include "platform/movie/Movie.h"

using namespace platform::movie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto movie = Movie::fromSource(memorySource(platform::Bytes(data, data + size)));
  if (!movie) return 0;
  for (const Track& t : movie->tracks) {
    const Media& m = t.media;
    const SampleTable& s = m.samples;
    uint32_t n = s.sampleCount();
    // Both ends, the middle and two indexes past the end: ten samples give 0, 1, 2, 5, 9, 10 and
    // 11. With no samples the guard keeps n - 1 from wrapping to 4294967295, and even probe 0 is
    // out of range, which the lookups must survive.
    uint32_t probes[] = {0, 1, 2, n / 2, n > 0 ? n - 1 : 0, n, n + 1};
    for (uint32_t p : probes) {
      platform::discard(s.decodeTime(p), "only a crash counts");
      platform::discard(s.displayTime(p), "only a crash counts");
      platform::discard(s.syncSampleAtOrBefore(p), "only a crash counts");
      platform::discard(s.location(p), "only a crash counts");
      auto bytes = m.sampleBytes(p);
      platform::discard(bytes, "only a crash counts");
    }
    platform::discard(s.sampleAtDisplayTime(m.displayStartTime()), "only a crash counts");
    // Halving the total aims at the middle of the table; a duration of 0 asks for time 0.
    platform::discard(s.sampleAtDecodeTime(s.decodeDuration() / 2), "only a crash counts");
    platform::discard(m.displayDuration(), "only a crash counts");
    platform::discard(m.timecodeAtTime(0), "only a crash counts");
    platform::discard(m.soundFrames(0, 4096), "only a crash counts");
    // A track may have no description, and a description no sound part, so both are tested before
    // the dereference.
    if (m.description && m.description->sound) {
      platform::discard(m.description->sound->streamDescription(), "only a crash counts");
      platform::discard(m.description->sound->channelLayout(), "only a crash counts");
    }
    if (m.description && m.description->video)
      platform::discard(m.description->video->cleanHeight(), "only a crash counts");
  }
  return 0;
}
