/*
 * Drives libavcodec's send and receive calls. A sample's number travels in as the packet's
 * timestamp and comes back on the decoded frame, which is how pictures that surface late or in
 * another order are matched to their samples. decode sends one packet and drain the end-of-stream
 * mark, and both then gather what is ready through collect; after drain, reset has to come before
 * the next sample.
 */
#include "platform/decode/H264Decoder.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace platform::decode {

namespace {
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
}  // namespace

void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

Result<std::unique_ptr<H264Decoder>> H264Decoder::open(const std::vector<uint8_t>& avcC, uint32_t width,
                                                       uint32_t height, uint32_t reorderDepth,
                                                       uint32_t threads, int64_t maxPixels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return Error{"no H.264 decoder in libavcodec"};
  std::unique_ptr<H264Decoder> decoder(new H264Decoder);
  decoder->context_ = avcodec_alloc_context3(codec);
  decoder->packet_ = av_packet_alloc();
  if (decoder->context_ == nullptr || decoder->packet_ == nullptr)
    return Error{"out of memory opening the decoder"};
  AVCodecContext* c = decoder->context_;

  // Allocated with av_mallocz because avcodec_free_context releases it with libavutil's own free;
  // the padding is zeroed and left out of extradata_size.
  c->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (c->extradata == nullptr) return Error{"out of memory for the decoder configuration"};
  std::memcpy(c->extradata, avcC.data(), avcC.size());
  c->extradata_size = static_cast<int>(avcC.size());
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32.
  if (maxPixels > 0 && int64_t(width) * height > maxPixels) {
    return Error{"a picture of " + std::to_string(width) + "x" + std::to_string(height) + " is larger than " +
                 std::to_string(maxPixels) + " pixels"};
  }
  c->width = static_cast<int>(width);
  c->height = static_cast<int>(height);
  // Applies the same limit to the size the stream itself declares, which can differ from the one
  // passed in; zero or less keeps libavcodec's default.
  c->max_pixels = maxPixels > 0 ? maxPixels : c->max_pixels;
  // Without the bitstream restriction in the sequence parameter set the
  // decoder would guess the reordering depth and drop a picture when it
  // guesses low; the sample table knows it exactly.
  c->has_b_frames = static_cast<int>(reorderDepth);
  // libavcodec would read 0 as a free choice of thread count, and threads(), from which
  // DecodeAhead sizes its limits, could not tell the result.
  decoder->threads_ = threads == 0 ? 1 : threads;
  c->thread_count = static_cast<int>(decoder->threads_);
  // Slice threads hand a picture back right after its sample; frame threads
  // hold threads - 1 pictures more, which the session feeds past.
  c->thread_type = decoder->threads_ > 1 ? FF_THREAD_FRAME : FF_THREAD_SLICE;

  if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
    return Error{"the H.264 decoder refuses the " + std::to_string(avcC.size()) +
                 "-byte configuration: " + avError(rc)};
  }
  return decoder;
}

H264Decoder::~H264Decoder() {
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

void H264Decoder::collect(std::vector<DecodedPicture>& ready) {
  for (;;) {
    FramePtr frame(av_frame_alloc());
    if (!frame || avcodec_receive_frame(context_, frame.get()) < 0) return;
    if (frame->pts == AV_NOPTS_VALUE) continue;
    // Braces evaluate left to right, so the timestamp is read before the frame is moved away.
    ready.push_back({frame->pts, std::move(frame)});
  }
}

Status H264Decoder::decode(int64_t sample, const uint8_t* data, size_t size,
                           std::vector<DecodedPicture>& ready) {
  if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return Error{"sample " + std::to_string(sample) + " of " + std::to_string(size) + " bytes is too large"};
  }
  // A reference-counted copy with the zeroed padding the bitstream reader needs.
  av_packet_unref(packet_);
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) return Error{"out of memory for a sample"};
  std::memcpy(packet_->data, data, size);
  packet_->pts = sample;
  packet_->dts = sample;
  int rc = avcodec_send_packet(context_, packet_);
  // EAGAIN means finished pictures must be taken out before the decoder accepts input, so the same
  // packet is offered once more after collecting.
  if (rc == AVERROR(EAGAIN)) {
    collect(ready);
    rc = avcodec_send_packet(context_, packet_);
  }
  // Comes before the error check, so pictures of earlier samples still reach the caller when this
  // sample is refused.
  collect(ready);
  if (rc < 0) return Error{"sample " + std::to_string(sample) + " is not decodable: " + avError(rc)};
  return Ok{};
}

void H264Decoder::drain(std::vector<DecodedPicture>& ready) {
  if (avcodec_send_packet(context_, nullptr) < 0) return;
  collect(ready);
}

void H264Decoder::reset() { avcodec_flush_buffers(context_); }

}  // namespace platform::decode
