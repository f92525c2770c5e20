/*
 * Copies the video stream of a movie into memory once and answers later queries from that copy.
 * open() lets libavformat walk the container, keeps the packets of the chosen stream in the order
 * they are read, and closes the input as it returns. Samples are numbered from 1, so sample n sits
 * at samples_[n - 1], and the searches return 0 for no match.
 */
#include "decode_test/AvformatSource.h"

#include <algorithm>
#include <numeric>

extern "C" {
#include <libavformat/avformat.h>
}

namespace decode_test {

using platform::Error;

platform::Result<std::unique_ptr<AvformatSource>> AvformatSource::open(const std::string& path) {
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "ignore_editlist", "1", 0);
  const int rc = avformat_open_input(&format, path.c_str(), nullptr, &options);
  // avformat_open_input leaves unused entries in the dictionary, so it is freed before the result
  // is checked, on success and failure alike.
  av_dict_free(&options);
  if (rc < 0) return Error{"cannot open " + path};
  // A failed open has already freed the context, so the guard starts here; it closes the input on
  // each return below.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return Error{"cannot read the streams of " + path};
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return Error{path + " has no video"};
  const AVStream* stream = format->streams[index];

  auto source = std::unique_ptr<AvformatSource>(new AvformatSource);
  // Units per second: a time base of 1/12800 gives 12800. The max keeps a zero numerator from
  // dividing by zero.
  source->timeScale_ = stream->time_base.den / std::max(stream->time_base.num, 1);
  source->width_ = static_cast<uint32_t>(stream->codecpar->width);
  source->height_ = static_cast<uint32_t>(stream->codecpar->height);
  const AVCodecParameters* par = stream->codecpar;
  source->avcC_.assign(par->extradata, par->extradata + par->extradata_size);

  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      Sample sample;
      sample.bytes.assign(packet->data, packet->data + packet->size);
      sample.decodeTime = packet->dts;
      sample.displayOffset = packet->pts - packet->dts;
      sample.duration = packet->duration;
      sample.sync = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      source->samples_.push_back(std::move(sample));
    }
    // Packets of other streams hold a buffer too, so the release stands outside the if.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (source->samples_.empty()) return Error{path + " has no video samples"};
  return source;
}

// Clamps instead of failing: 0 gives the first sample, a number past the end the last. This needs
// a non-empty list, which open() ensures.
const AvformatSource::Sample& AvformatSource::at(int64_t sample) const {
  const int64_t index = std::clamp<int64_t>(sample, 1, sampleCount()) - 1;
  return samples_[static_cast<size_t>(index)];
}

// Unlike at(), refuses a number out of range, leaving bytes and the read count untouched.
bool AvformatSource::sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) {
  if (sample < 1 || sample > sampleCount()) return false;
  ++reads_;
  bytes = samples_[static_cast<size_t>(sample - 1)].bytes;
  return true;
}

// Starts from the last sample when the number lies past the end, and gives 0 when no sync sample
// is found.
int64_t AvformatSource::syncSampleAtOrBefore(int64_t sample) const {
  for (int64_t s = std::min(sample, sampleCount()); s >= 1; --s) {
    if (samples_[static_cast<size_t>(s - 1)].sync) return s;
  }
  return 0;
}

int64_t AvformatSource::sampleAtDisplayTime(int64_t time) const {
  for (int64_t s = 1; s <= sampleCount(); ++s) {
    if (displayTime(s) == time) return s;
  }
  return 0;
}

std::vector<int64_t> AvformatSource::displayOrder() const {
  std::vector<int64_t> order(samples_.size());
  std::iota(order.begin(), order.end(), 1);
  // Display times 0, 3, 1, 2 give the order 1, 3, 4, 2; equal times stay in sample order.
  std::stable_sort(order.begin(), order.end(),
                   [this](int64_t a, int64_t b) { return displayTime(a) < displayTime(b); });
  return order;
}

}  // namespace decode_test
