/*
 * Answers questions about single samples from the movie's media, passing each sample argument
 * through number() first. Lookups that can fail become plain values here: false, 0 or an empty
 * vector.
 */
#include "plugin/MediaSampleSource.h"

bool MediaSampleSource::sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) {
  auto read = media_.sampleBytes(number(sample));
  if (!read) return false;
  // Replaces the caller's buffer; after a failed read it keeps its old contents.
  bytes = std::move(read.value());
  return true;
}

int64_t MediaSampleSource::decodeTime(int64_t sample) const {
  // A failed lookup also gives 0, so callers cannot tell it from a real time of 0.
  return media_.samples.decodeTime(number(sample)).value_or(0);
}

int64_t MediaSampleSource::displayOffset(int64_t sample) const {
  return media_.samples.displayOffset(number(sample));
}

int64_t MediaSampleSource::sampleDuration(int64_t sample) const {
  return media_.samples.decodeDuration(number(sample)).value_or(0);
}

bool MediaSampleSource::isSyncSample(int64_t sample) const { return media_.samples.isSync(number(sample)); }

int64_t MediaSampleSource::syncSampleAtOrBefore(int64_t sample) const {
  return media_.samples.syncSampleAtOrBefore(number(sample)).value_or(0);
}

std::vector<uint8_t> MediaSampleSource::avcC() const {
  // Returns a copy, empty when there is no video description.
  return video() ? video()->avcC : std::vector<uint8_t>{};
}

uint32_t MediaSampleSource::codedWidth() const { return video() ? video()->width : 0; }

uint32_t MediaSampleSource::codedHeight() const { return video() ? video()->height : 0; }
