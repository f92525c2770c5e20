// Sample access of a media: one sample's bytes, runs of sound frames and the
// timecode at a media time.
#include <algorithm>

#include "platform/movie/Message.h"
#include "platform/movie/Movie.h"

namespace platform::movie {

// Samples are numbered from 1. The table gives offset and length, and the data source checks that
// range against its own size.
Result<Bytes> Media::sampleBytes(uint32_t sample) const {
  auto loc = samples.location(sample);
  if (!loc)
    return Error{message("sample %u is not in the media's %u samples", sample, samples.sampleCount())};
  if (!data) return Error{"the media has no data"};
  return data->read(loc->offset, loc->size);
}

// Starts at the sample holding `t` and goes on chunk by chunk until maxFrames, the end of the
// media or a chunk with another description. The run can begin before `t` and be shorter than
// asked; startTime tells where it begins.
Result<Media::SoundRun> Media::soundFrames(int64_t t, uint32_t maxFrames) const {
  if (!description || !description->sound) return Error{"the media has no sound description"};
  if (!data) return Error{"the media has no data"};
  auto first = samples.sampleAtDecodeTime(t);
  if (!first || t >= samples.decodeDuration()) {
    return Error{message("media time %lld is outside the sound media", static_cast<long long>(t))};
  }
  SoundRun run;
  run.startTime = *samples.decodeTime(*first);
  run.frameDuration = *samples.decodeDuration(*first);
  const uint32_t bpf = description->sound->pcmBytesPerFrame();
  uint32_t sample = *first;
  while (run.frames < maxFrames && sample <= samples.sampleCount()) {
    auto chunk = samples.chunkOf(sample);
    if (!chunk) return Error{message("sound sample %u lies in no chunk", sample)};
    // If the first chunk already has another description, the result is a successful run of 0
    // frames.
    if (chunk->descriptionIndex != 1) break;
    // In a chunk of 50 samples from 101, sample 121 leaves 101 + 50 - 121 = 30. With 20 frames
    // still wanted, 20 are taken.
    uint32_t inChunk = chunk->firstSample + chunk->samples - sample;
    uint32_t take = std::min(inChunk, maxFrames - run.frames);
    Result<Bytes> bytes = Error{""};
    if (bpf) {
      // Uncompressed sound stores one frame per sample, whatever 'stsz' says.
      uint64_t offset = chunk->offset + static_cast<uint64_t>(sample - chunk->firstSample) * bpf;
      bytes = data->read(offset, static_cast<size_t>(take) * bpf);
    } else {
      // Without a fixed frame size a sample is fetched through its own table entry and counts as
      // one frame towards maxFrames.
      take = 1;
      bytes = sampleBytes(sample);
    }
    if (!bytes) return bytes.failure();
    run.bytes.insert(run.bytes.end(), bytes->begin(), bytes->end());
    run.frames += take;
    sample += take;
  }
  return run;
}

Result<Media::TimecodeAt> Media::timecodeAtTime(int64_t t) const {
  if (!description || !description->timecode) return Error{"the media has no timecode description"};
  const TimecodeDefinition& def = description->timecode->definition;
  auto sample = samples.sampleAtDecodeTime(t);
  if (!sample)
    return Error{message("media time %lld is before the timecode media", static_cast<long long>(t))};
  auto bytes = sampleBytes(*sample);
  if (!bytes) return bytes.failure();
  ByteCursor c(*bytes);
  // Fewer than 4 bytes make the cursor fail, which the check below reports.
  int64_t counter = bytes->size() >= 8 ? static_cast<int64_t>(c.u64()) : c.u32();
  if (!c.ok()) return Error{message("timecode sample %u holds %zu bytes", *sample, bytes->size())};
  TimecodeAt at;
  at.definition = def;
  int64_t into = t - *samples.decodeTime(*sample);
  int64_t perFrame = static_cast<int64_t>(timeScale) * def.frameDuration;
  // Adds the whole frames since the sample began. 50 units at media scale 600, with 2400 units per
  // second and 100 per frame in the definition, give 50 * 2400 / 60000 = 2. If perFrame is 0, the
  // counter is used alone.
  at.frameNumber = counter + (perFrame > 0 && def.timeScale > 0 ? into * def.timeScale / perFrame : 0);
  at.record = frameNumberToTimecode(def, at.frameNumber);
  return at;
}

}  // namespace platform::movie
