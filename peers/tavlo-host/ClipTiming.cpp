/*
 * Works out, from the clip's preview movie, which frame the in point falls on and how many frames
 * lie before the out point. If the movie gives no usable video track, the clip's own frame count
 * and rate stand and the time scale stays 0.
 */
#include "peers/tavlo-host/ClipTiming.h"

#include "platform/movie/Movie.h"

namespace tavlo_host {

ClipTiming clipTiming(radhost::MIORADClipDataSourceProtocol& clip,
                      const std::optional<MIORADTime64Specification>& inPoint,
                      const std::optional<MIORADTime64Specification>& outPoint) {
  ClipTiming timing;
  timing.frames = clip.mediaDuration();
  timing.frameRate = clip.shootingRate();
  auto movie = clip.previewMovie();
  const platform::movie::Track* video = movie ? movie->firstTrack(platform::movie::fourcc("vide")) : nullptr;
  if (!video || !video->media.timeScale) return timing;
  const auto& media = video->media;
  timing.timeScale = media.timeScale;
  const int64_t start = media.displayStartTime();
  if (inPoint && inPoint->mDenominator > 0) {
    // The product is formed in 128 bits so a large numerator cannot overflow: 3/2 s at 30000 units
    // gives 45000.
    const auto t = static_cast<int64_t>(static_cast<__int128>(media.timeScale) * inPoint->mNumerator /
                                        inPoint->mDenominator);
    if (auto s = media.samples.sampleAtDisplayTime(t + start))
      timing.inFrameTime = media.samples.displayTime(*s).value_or(start) - start;
  }
  int64_t frames = 0;
  for (uint32_t s = 1; s <= media.sampleCount(); ++s) {
    const int64_t t = media.samples.displayTime(s).value_or(0) - start;
    if (t >= timing.inFrameTime && !timing.pastOutPoint(t - timing.inFrameTime, outPoint)) ++frames;
  }
  timing.frames = frames;
  // The average over all samples replaces the nominal rate: 300 samples lasting 300300 units at
  // 30000 give about 29.97.
  if (media.sampleCount() && media.decodeDuration())
    timing.frameRate = double(media.sampleCount()) * media.timeScale / double(media.decodeDuration());
  return timing;
}

}  // namespace tavlo_host
