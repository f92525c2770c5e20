// The decode layer's outside input: a movie's 'avcC' record and its coded
// samples, straight from the file. The input is split as
//   u16 avcC length, avcC bytes, then samples as u16 length + bytes each,
// and goes through the configuration parser, the framing check and a whole
// session: every sample in decode order, then a seek back to the first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/decode/AvcConfig.h"
#include "platform/decode/DecompressionSession.h"
#include "platform/foundation/Discard.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace platform::decode;

class FuzzSource : public SampleSource {
 public:
  std::vector<uint8_t> config;
  std::vector<std::vector<uint8_t>> samples;

  int32_t timeScale() const override { return 600; }
  int64_t sampleCount() const override { return static_cast<int64_t>(samples.size()); }
  bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) override {
    if (sample < 1 || sample > sampleCount()) return false;
    bytes = samples[static_cast<size_t>(sample - 1)];
    return true;
  }
  int64_t decodeTime(int64_t sample) const override { return (sample - 1) * 20; }
  // After the first, I P B B order: each P is shown after the two B that follow it.
  int64_t displayOffset(int64_t sample) const override {
    if (sample <= 1) return 0;
    return (sample - 2) % 3 == 0 ? 40 : -20;
  }
  int64_t sampleDuration(int64_t) const override { return 20; }
  bool isSyncSample(int64_t sample) const override { return sample == 1; }
  int64_t syncSampleAtOrBefore(int64_t sample) const override { return sample >= 1 ? 1 : 0; }
  std::vector<uint8_t> avcC() const override { return config; }
  uint32_t codedWidth() const override { return 64; }
  uint32_t codedHeight() const override { return 64; }
};

void callback(void*, int32_t, uint32_t, const Picture* picture, int64_t, int64_t, uint32_t, void*,
              void* ref) {
  // Touch every byte handed over, as the plug-in's copy would.
  if (picture == nullptr || ref == nullptr) return;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < picture->dataSize; ++i) sum = static_cast<uint8_t>(sum + picture->data[i]);
  *static_cast<uint8_t*>(ref) = sum;
}

bool split(const uint8_t* data, size_t size, FuzzSource& source) {
  auto take = [&](std::vector<uint8_t>& out) {
    if (size < 2) return false;
    const size_t length = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - 2);
    out.assign(data + 2, data + 2 + length);
    data += 2 + length;
    size -= 2 + length;
    return true;
  };
  if (!take(source.config)) return false;
  std::vector<uint8_t> sample;
  while (source.samples.size() < 12 && take(sample)) source.samples.push_back(sample);
  return !source.samples.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  FuzzSource source;
  if (!split(data, size, source)) return 0;
  auto config = parseAvcConfig(source.config);
  for (const auto& sample : source.samples) {
    platform::discard(checkSampleFraming(sample.data(), sample.size(), config ? config->nalLengthSize : 4),
                      "only a crash counts");
  }
  SessionOptions options;
  options.maxPixels = 256 * 256;
  auto session = DecompressionSession::create(source, callback, nullptr, options);
  if (!session) return 0;
  uint8_t sink = 0;
  std::vector<int64_t> order;
  for (int64_t s = 1; s <= source.sampleCount(); ++s) order.push_back(s);
  order.push_back(1);
  for (const int64_t s : order) {
    const std::vector<uint8_t>& bytes = source.samples[static_cast<size_t>(s - 1)];
    FrameTime time;
    time.value = source.displayTime(s);
    if (bytes.empty()) continue;
    if ((*session)->decodeFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), time, &sink) != 0)
      continue;
    platform::discard((*session)->setNonScheduledDisplayTime(time.value), "only a crash counts");
  }
  return 0;
}
