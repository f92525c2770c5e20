/*
 * Turns the atoms of a sample table into run-length vectors and answers lookups by sample number
 * or time. Parsing reads the sizes first, because the decode runs are checked against the sample
 * count found there, and builds the display index last, because it needs both decode runs and
 * display offsets. The time runs, their start times and their start samples are parallel vectors,
 * so one binary search in either start vector finds the run.
 */
#include "platform/movie/SampleTable.h"

#include <algorithm>

#include "platform/movie/Message.h"

namespace platform::movie {

namespace {

// Beyond this a reordered media's per-sample display index (16 bytes a
// sample) is refused rather than allocated: about 19 hours of 60 fps video.
constexpr uint32_t kMaxIndexedSamples = 1u << 22;

// version (1) + flags (3) + entry count (4), then count entries of
// entrySize bytes that must all be present.
Result<uint32_t> entryCount(ByteCursor& c, size_t entrySize, const char* name) {
  c.skip(4);
  uint32_t count = c.u32();
  if (!c.ok()) return Error{message("'%s' is shorter than its 8-byte header", name)};
  // Dividing the bytes left keeps the test free of overflow, and bounds the count before a caller
  // allocates for it. With 20 bytes left and 8-byte entries, 2 entries pass and 3 fail; spare
  // bytes are ignored.
  if (count > c.remaining() / entrySize) {
    return Error{message("'%s' claims %u entries of %zu bytes but holds only %zu bytes", name, count,
                         entrySize, c.remaining())};
  }
  return count;
}

}  // namespace

Result<SampleTable> SampleTable::parse(const std::vector<Atom>& stbl, uint64_t dataSize) {
  SampleTable t;
  // stsz: version/flags, sample size, sample count, [sizes]
  // stz2: version/flags, reserved (3), field size (1), sample count, packed sizes
  if (const Atom* stsz = findAtom(stbl, fourcc("stsz"))) {
    ByteCursor c(stsz->body);
    c.skip(4);
    t.constantSize_ = c.u32();
    t.count_ = c.u32();
    if (!c.ok()) return Error{"'stsz' is shorter than its 12-byte header"};
    // A sample size of zero means one size per sample follows. Otherwise sizes_ stays empty, which
    // tells the lookups to use constantSize_.
    if (t.constantSize_ == 0) {
      if (t.count_ > c.remaining() / 4) {
        return Error{
            message("'stsz' claims %u sample sizes but holds only %zu bytes", t.count_, c.remaining())};
      }
      t.sizes_.resize(t.count_);
      for (auto& s : t.sizes_) s = c.u32();
    } else if (static_cast<uint64_t>(t.count_) * t.constantSize_ > dataSize) {
      // Samples of one size claimed in a few bytes must at least fit in the file.
      return Error{message("'stsz' claims %u samples of %u bytes but the file holds %llu bytes", t.count_,
                           t.constantSize_, ull(dataSize))};
    }
  } else if (const Atom* stz2 = findAtom(stbl, fourcc("stz2"))) {
    ByteCursor c(stz2->body);
    c.skip(7);
    unsigned field = c.u8();
    t.count_ = c.u32();
    if (!c.ok()) return Error{"'stz2' is shorter than its 12-byte header"};
    if (field != 4 && field != 8 && field != 16) return Error{message("'stz2' has field size %u", field)};
    if (t.count_ > c.remaining() * 8 / field) {
      return Error{
          message("'stz2' claims %u sample sizes but holds only %zu bytes", t.count_, c.remaining())};
    }
    t.sizes_.resize(t.count_);
    for (uint32_t i = 0; i < t.count_; ++i) {
      if (field == 16) {
        t.sizes_[i] = c.u16();
      } else if (field == 8) {
        t.sizes_[i] = c.u8();
      } else {
        // The cursor reads whole bytes, so 4-bit sizes come straight from the body, high half
        // first: samples 1 and 2 share byte 12, sample 3 starts byte 13.
        uint8_t b = stz2->body[12 + i / 2];
        t.sizes_[i] = (i % 2 == 0) ? b >> 4 : b & 0x0f;
      }
    }
  } else {
    return Error{"the sample table has neither 'stsz' nor 'stz2'"};
  }

  const Atom* stts = findAtom(stbl, fourcc("stts"));
  if (!stts) return Error{"the sample table has no 'stts'"};
  {
    ByteCursor c(stts->body);
    auto n = entryCount(c, 8, "stts");
    if (!n) return n.failure();
    uint64_t covered = 0;
    for (uint32_t i = 0; i < *n; ++i) {
      TimeRun run{c.u32(), c.u32()};
      // An empty run would share its start sample with the next one, and sampleAtDecodeTime
      // subtracts 1 from a run's count, so only runs with samples are kept.
      if (run.count == 0) continue;
      t.runStartSamples_.push_back(static_cast<uint32_t>(covered + 1));
      t.runStartTimes_.push_back(t.totalDuration_);
      t.times_.push_back(run);
      covered += run.count;
      // The sum is 64 bits wide, so it cannot wrap to a matching total. For 10 samples, runs of 6
      // and 5 stop here at 11 and fail the check below, which lets the lookups rely on a run for
      // every sample.
      if (covered > t.count_) break;
      t.totalDuration_ += static_cast<int64_t>(run.count) * run.duration;
    }
    if (covered != t.count_) {
      return Error{message("'stts' covers %llu samples but the media has %u", ull(covered), t.count_)};
    }
  }

  if (const Atom* ctts = findAtom(stbl, fourcc("ctts"))) {
    ByteCursor c(ctts->body);
    auto n = entryCount(c, 8, "ctts");
    if (!n) return n.failure();
    for (uint32_t i = 0; i < *n; ++i) {
      OffsetRun run{c.u32(), c.s32()};
      // These counts need not add up to count_: samples past the last run get offset 0.
      if (run.count) t.offsets_.push_back(run);
    }
  }

  if (const Atom* stss = findAtom(stbl, fourcc("stss"))) {
    ByteCursor c(stss->body);
    auto n = entryCount(c, 4, "stss");
    if (!n) return n.failure();
    // Set even when the table has no entries: then no sample is sync, whereas without a table
    // every sample is.
    t.hasSyncTable_ = true;
    t.sync_.resize(*n);
    for (auto& s : t.sync_) s = c.u32();
    std::sort(t.sync_.begin(), t.sync_.end());
  }

  const Atom* stsc = findAtom(stbl, fourcc("stsc"));
  if (!stsc) return Error{"the sample table has no 'stsc'"};
  {
    ByteCursor c(stsc->body);
    auto n = entryCount(c, 12, "stsc");
    if (!n) return n.failure();
    for (uint32_t i = 0; i < *n; ++i) {
      ChunkRun run{c.u32(), c.u32(), c.u32()};
      uint32_t previous = t.chunks_.empty() ? 0 : t.chunks_.back().firstChunk;
      // With previous starting at 0, this also refuses chunk 0. chunkOf needs rising first chunks
      // because a run ends one chunk before the next begins.
      if (run.firstChunk <= previous) {
        return Error{message("'stsc' entry %u starts at chunk %u, not after chunk %u", i + 1, run.firstChunk,
                             previous)};
      }
      t.chunks_.push_back(run);
    }
  }

  if (const Atom* stco = findAtom(stbl, fourcc("stco"))) {
    ByteCursor c(stco->body);
    auto n = entryCount(c, 4, "stco");
    if (!n) return n.failure();
    t.chunkOffsets_.resize(*n);
    for (auto& o : t.chunkOffsets_) o = c.u32();
  } else if (const Atom* co64 = findAtom(stbl, fourcc("co64"))) {
    ByteCursor c(co64->body);
    auto n = entryCount(c, 8, "co64");
    if (!n) return n.failure();
    t.chunkOffsets_.resize(*n);
    for (auto& o : t.chunkOffsets_) o = c.u64();
  } else {
    return Error{"the sample table has neither 'stco' nor 'co64'"};
  }

  if (t.hasDisplayOffsets()) {
    if (auto built = t.buildDisplayIndex(); !built) return built.failure();
  }
  return t;
}

// Gives each sample its own time run and chunk, so the three lists must be equally long. With no
// display offsets or sync table, display order is decode order and every sample is sync.
SampleTable SampleTable::oneChunkPerSample(const std::vector<uint32_t>& sizes,
                                           const std::vector<uint32_t>& durations,
                                           const std::vector<uint64_t>& offsets) {
  SampleTable t;
  t.count_ = static_cast<uint32_t>(sizes.size());
  t.sizes_ = sizes;
  for (size_t i = 0; i < durations.size(); ++i) {
    t.runStartSamples_.push_back(static_cast<uint32_t>(i + 1));
    t.runStartTimes_.push_back(t.totalDuration_);
    t.times_.push_back({1, durations[i]});
    t.totalDuration_ += durations[i];
  }
  if (!sizes.empty()) t.chunks_.push_back({1, 1, 1});
  t.chunkOffsets_ = offsets;
  return t;
}

// Walks the time runs and offset runs side by side, so no sample needs a search for its offset.
// With durations of 10 and offsets 10, 20 and 0, samples 1, 2 and 3 display at 10, 30 and 20,
// which sorts to samples 1, 3, 2.
Status SampleTable::buildDisplayIndex() {
  if (count_ > kMaxIndexedSamples) {
    return Error{
        message("a reordered media of %u samples exceeds the limit of %u", count_, kMaxIndexedSamples)};
  }
  displayOrder_.reserve(count_);
  size_t run = 0;
  uint32_t leftInRun = offsets_.empty() ? 0 : offsets_[0].count;
  int64_t time = 0;
  uint32_t sample = 1;
  for (const TimeRun& tr : times_) {
    for (uint32_t i = 0; i < tr.count; ++i, ++sample) {
      while (leftInRun == 0 && run + 1 < offsets_.size()) leftInRun = offsets_[++run].count;
      int32_t offset = leftInRun ? offsets_[run].offset : 0;
      if (leftInRun) --leftInRun;
      displayOrder_.emplace_back(time + offset, sample);
      time += tr.duration;
    }
  }
  // Stable sorting keeps samples with equal display times in decode order, so a lookup at that
  // time finds the last decoded of them.
  std::stable_sort(displayOrder_.begin(), displayOrder_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return Ok{};
}

std::optional<int64_t> SampleTable::decodeTime(uint32_t sample) const {
  if (sample == 0 || sample > count_) return std::nullopt;
  // The first run starts at sample 1, so subtracting 1 below is valid. With 3 samples lasting 10
  // and then 2 lasting 20, sample 5 falls in the run starting at sample 4 and time 30, giving 30 +
  // 1 * 20 = 50.
  auto it = std::upper_bound(runStartSamples_.begin(), runStartSamples_.end(), sample);
  size_t run = static_cast<size_t>(it - runStartSamples_.begin()) - 1;
  return runStartTimes_[run] + static_cast<int64_t>(sample - runStartSamples_[run]) * times_[run].duration;
}

std::optional<uint32_t> SampleTable::decodeDuration(uint32_t sample) const {
  if (sample == 0 || sample > count_) return std::nullopt;
  auto it = std::upper_bound(runStartSamples_.begin(), runStartSamples_.end(), sample);
  return times_[static_cast<size_t>(it - runStartSamples_.begin()) - 1].duration;
}

int32_t SampleTable::displayOffset(uint32_t sample) const {
  uint64_t seen = 0;
  for (const OffsetRun& run : offsets_) {
    seen += run.count;
    if (sample <= seen) return run.offset;
  }
  return 0;
}

std::optional<int64_t> SampleTable::displayTime(uint32_t sample) const {
  auto t = decodeTime(sample);
  if (!t) return std::nullopt;
  return *t + displayOffset(sample);
}

std::optional<uint32_t> SampleTable::sampleAtDecodeTime(int64_t t) const {
  if (count_ == 0 || t < 0) return std::nullopt;
  // Of runs sharing a start time the search picks the last, so a zero-duration run is chosen only
  // when no run with a duration follows it.
  auto it = std::upper_bound(runStartTimes_.begin(), runStartTimes_.end(), t);
  size_t run = static_cast<size_t>(it - runStartTimes_.begin()) - 1;
  // Runs of zero duration cannot be searched by time; take their start.
  int64_t into = t - runStartTimes_[run];
  uint64_t step = times_[run].duration ? static_cast<uint64_t>(into) / times_[run].duration : 0;
  // Times past the end land in the last run and are clamped: with 3 samples of 10 and then 2 of
  // 20, time 500 gives step 470 / 20 = 23, cut to 1, so sample 5.
  if (step >= times_[run].count) step = times_[run].count - 1;
  return runStartSamples_[run] + static_cast<uint32_t>(step);
}

std::optional<uint32_t> SampleTable::sampleAtDisplayTime(int64_t t) const {
  if (count_ == 0) return std::nullopt;
  if (displayOrder_.empty()) return sampleAtDecodeTime(t);
  auto it = std::upper_bound(displayOrder_.begin(), displayOrder_.end(), t,
                             [](int64_t v, const auto& e) { return v < e.first; });
  if (it == displayOrder_.begin()) return std::nullopt;
  return std::prev(it)->second;
}

bool SampleTable::isSync(uint32_t sample) const {
  if (!hasSyncTable_) return sample >= 1 && sample <= count_;
  return std::binary_search(sync_.begin(), sync_.end(), sample);
}

std::optional<uint32_t> SampleTable::syncSampleAtOrBefore(uint32_t sample) const {
  if (sample == 0 || sample > count_) return std::nullopt;
  if (!hasSyncTable_) return sample;
  auto it = std::upper_bound(sync_.begin(), sync_.end(), sample);
  if (it == sync_.begin()) return std::nullopt;
  return *std::prev(it);
}

int64_t SampleTable::displayStartTime() const {
  if (!displayOrder_.empty()) return displayOrder_.front().first;
  return 0;
}

int64_t SampleTable::displayEndTime() const {
  if (displayOrder_.empty()) return totalDuration_;
  int64_t end = 0;
  // The last sample shown need not end last when durations differ, so every end is compared. The
  // dereference holds because the index contains only samples 1 to count_.
  for (const auto& [time, sample] : displayOrder_) end = std::max(end, time + *decodeDuration(sample));
  return end;
}

uint32_t SampleTable::sampleSize(uint32_t sample) const {
  if (sizes_.empty()) return constantSize_;
  return (sample >= 1 && sample <= sizes_.size()) ? sizes_[sample - 1] : 0;
}

// Walks the chunk runs, counting the samples each covers. With 4 chunk offsets, a run of 3 samples
// per chunk from chunk 1 and one of 2 from chunk 3, samples 1 to 6 are in the first run; sample 10
// has index (10 - 7) / 2 = 1, so it is in chunk 4, whose first sample is 9.
std::optional<ChunkPosition> SampleTable::chunkOf(uint32_t sample) const {
  if (sample == 0 || sample > count_) return std::nullopt;
  uint64_t first = 1;  // first sample of the current run
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const ChunkRun& run = chunks_[i];
    uint64_t lastChunk = (i + 1 < chunks_.size()) ? chunks_[i + 1].firstChunk - 1 : chunkOffsets_.size();
    // A last run that starts past the stored chunk offsets has lastChunk below firstChunk, and the
    // unsigned subtraction below could then wrap.
    if (run.samplesPerChunk == 0 || lastChunk < run.firstChunk) continue;
    uint64_t chunks = lastChunk - run.firstChunk + 1;
    uint64_t samples = chunks * run.samplesPerChunk;
    if (sample < first + samples) {
      uint64_t index = (sample - first) / run.samplesPerChunk;
      uint64_t chunk = run.firstChunk + index;  // 1-based
      // A run that is not the last takes its end from the next run's first chunk, which may lie
      // beyond the stored offsets.
      if (chunk > chunkOffsets_.size()) return std::nullopt;
      ChunkPosition pos;
      pos.offset = chunkOffsets_[chunk - 1];
      pos.firstSample = static_cast<uint32_t>(first + index * run.samplesPerChunk);
      pos.samples = run.samplesPerChunk;
      pos.descriptionIndex = run.descriptionIndex;
      return pos;
    }
    first += samples;
  }
  return std::nullopt;
}

std::optional<SampleLocation> SampleTable::location(uint32_t sample) const {
  auto chunk = chunkOf(sample);
  if (!chunk) return std::nullopt;
  uint64_t offset = chunk->offset;
  if (sizes_.empty()) {
    // Equal sizes allow a multiplication, so a chunk claiming a huge number of samples costs no
    // loop.
    offset += static_cast<uint64_t>(sample - chunk->firstSample) * constantSize_;
  } else {
    for (uint32_t s = chunk->firstSample; s < sample; ++s) offset += sizes_[s - 1];
  }
  return SampleLocation{offset, sampleSize(sample), chunk->descriptionIndex};
}

}  // namespace platform::movie
