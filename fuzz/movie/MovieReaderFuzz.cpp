// The movie reader and every lookup the plug-in and the decoder make.
#include <cstddef>
#include <cstdint>

#include "platform/movie/Movie.h"

using namespace platform::movie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto movie = Movie::fromSource(memorySource(platform::Bytes(data, data + size)));
  if (!movie) return 0;
  for (const Track& t : movie->tracks) {
    const Media& m = t.media;
    const SampleTable& s = m.samples;
    uint32_t n = s.sampleCount();
    uint32_t probes[] = {0, 1, 2, n / 2, n > 0 ? n - 1 : 0, n, n + 1};
    for (uint32_t p : probes) {
      (void)s.decodeTime(p);
      (void)s.displayTime(p);
      (void)s.syncSampleAtOrBefore(p);
      (void)s.location(p);
      auto bytes = m.sampleBytes(p);
      (void)bytes;
    }
    (void)s.sampleAtDisplayTime(m.displayStartTime());
    (void)s.sampleAtDecodeTime(s.decodeDuration() / 2);
    (void)m.displayDuration();
    (void)m.timecodeAtTime(0);
    (void)m.soundFrames(0, 4096);
    if (m.description && m.description->sound) {
      (void)m.description->sound->streamDescription();
      (void)m.description->sound->channelLayout();
    }
    if (m.description && m.description->video) (void)m.description->video->cleanHeight();
  }
  return 0;
}
