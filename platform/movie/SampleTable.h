// A media's sample table: decode durations ('stts'), display offsets
// ('ctts'), sync samples ('stss'), chunks ('stsc'), sizes ('stsz'/'stz2') and
// chunk offsets ('stco'/'co64'), with the lookups the plug-in and the decoder
// need. Sample numbers are 1-based, as in the movie toolkit; times are in the
// media's time scale. Tables are kept run-length as stored, so a table that
// claims billions of samples with a few bytes costs no more memory than its
// bytes; only the display-order index of a reordered video is per sample.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/movie/Atom.h"

namespace platform::movie {

// The chunk that holds a sample: its file offset and the samples it holds.
struct ChunkPosition {
  uint64_t offset = 0;
  uint32_t firstSample = 0;
  uint32_t samples = 0;
  uint32_t descriptionIndex = 1;
};

struct SampleLocation {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t descriptionIndex = 1;
};

class SampleTable {
 public:
  struct TimeRun {
    uint32_t count;
    uint32_t duration;
  };
  struct OffsetRun {
    uint32_t count;
    int32_t offset;
  };
  struct ChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
  };

  // From the children of 'stbl' of a file of dataSize bytes.
  static Result<SampleTable> parse(const std::vector<Atom>& stbl, uint64_t dataSize);
  // A table built in memory (the writer's tracks): one chunk per sample.
  static SampleTable oneChunkPerSample(const std::vector<uint32_t>& sizes,
                                       const std::vector<uint32_t>& durations,
                                       const std::vector<uint64_t>& offsets);

  uint32_t sampleCount() const { return count_; }
  bool hasDisplayOffsets() const { return !offsets_.empty(); }
  bool allSync() const { return !hasSyncTable_; }

  std::optional<int64_t> decodeTime(uint32_t sample) const;
  std::optional<uint32_t> decodeDuration(uint32_t sample) const;
  int32_t displayOffset(uint32_t sample) const;
  std::optional<int64_t> displayTime(uint32_t sample) const;
  // The sample whose decode interval holds t (the last one for t at or past the end).
  std::optional<uint32_t> sampleAtDecodeTime(int64_t t) const;
  // The sample whose display interval holds t; the nearest earlier one when
  // t falls between samples; nothing before the first display time.
  std::optional<uint32_t> sampleAtDisplayTime(int64_t t) const;
  bool isSync(uint32_t sample) const;
  // The nearest sync sample at or before `sample` (searched backwards).
  std::optional<uint32_t> syncSampleAtOrBefore(uint32_t sample) const;
  std::optional<SampleLocation> location(uint32_t sample) const;
  std::optional<ChunkPosition> chunkOf(uint32_t sample) const;
  uint32_t sampleSize(uint32_t sample) const;
  // Sum of all decode durations.
  int64_t decodeDuration() const { return totalDuration_; }
  // Earliest display time (the media's display start time) and the end of
  // the last displayed sample.
  int64_t displayStartTime() const;
  int64_t displayEndTime() const;

  const std::vector<TimeRun>& timeRuns() const { return times_; }
  const std::vector<ChunkRun>& chunkRuns() const { return chunks_; }
  const std::vector<uint64_t>& chunkOffsets() const { return chunkOffsets_; }
  // Per-sample sizes; empty when all samples have constantSize().
  const std::vector<uint32_t>& sampleSizes() const { return sizes_; }
  uint32_t constantSize() const { return constantSize_; }
  const std::vector<uint32_t>& syncSamples() const { return sync_; }
  const std::vector<OffsetRun>& offsetRuns() const { return offsets_; }

 private:
  Status buildDisplayIndex();

  uint32_t count_ = 0;
  std::vector<TimeRun> times_;
  std::vector<int64_t> runStartTimes_;     // decode time of each time run's first sample
  std::vector<uint32_t> runStartSamples_;  // its sample number
  std::vector<OffsetRun> offsets_;
  std::vector<uint32_t> sync_;
  bool hasSyncTable_ = false;
  std::vector<ChunkRun> chunks_;
  std::vector<uint64_t> chunkOffsets_;
  std::vector<uint32_t> sizes_;
  uint32_t constantSize_ = 0;
  int64_t totalDuration_ = 0;
  // For reordered media: (display time, sample) sorted by display time.
  std::vector<std::pair<int64_t, uint32_t>> displayOrder_;
};

}  // namespace platform::movie
