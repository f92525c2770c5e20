/*
 * Encodes 8-bit UYVY pictures as 10-bit 4:2:2 ProRes with libavcodec. create prepares the codec
 * context and one frame and packet that are used again for each picture; encode unpacks a picture
 * into the frame, sends it and collects the packets that are ready. The encoder may hold pictures
 * back, so one encode call can append no packet or several. flush has to come after the last
 * picture to collect the rest, and no picture can follow it.
 */
#include "peers/tavlo-host/ProResEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace tavlo_host {

namespace {

std::string avError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

struct ProResEncoder::Av {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // These calls accept null pointers, so an Av that create filled only in part is released
  // correctly as well.
  ~Av() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

platform::Result<std::unique_ptr<ProResEncoder>> ProResEncoder::create(const ProResSettings& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
  if (!codec) return platform::Error{"this libavcodec has no ProRes encoder"};
  // In 4:2:2 two neighbouring pixels share one Cb and Cr pair, so an odd width cannot be stored.
  if (s.width <= 0 || s.height <= 0 || s.width % 2) return platform::Error{"no picture size for ProRes"};
  std::unique_ptr<ProResEncoder> encoder(new ProResEncoder);
  encoder->av_ = std::make_unique<Av>();
  Av& av = *encoder->av_;
  av.context = avcodec_alloc_context3(codec);
  av.frame = av_frame_alloc();
  av.packet = av_packet_alloc();
  if (!av.context || !av.frame || !av.packet) return platform::Error{"out of memory for the ProRes encoder"};
  AVCodecContext* c = av.context;
  c->width = s.width;
  c->height = s.height;
  c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  // The time base is the inverse of the rate: 30000/1001 pictures per second give ticks of
  // 1001/30000 s, so a timestamp is simply the picture's number.
  c->time_base = AVRational{s.rateDenominator, s.rateNumerator};
  c->framerate = AVRational{s.rateNumerator, s.rateDenominator};
  c->color_primaries = static_cast<AVColorPrimaries>(s.primaries);
  c->color_trc = static_cast<AVColorTransferCharacteristic>(s.transferFunction);
  c->colorspace = static_cast<AVColorSpace>(s.matrix);
  // Video range, in keeping with the scaling in encode: black 16 becomes 64 and white 235 becomes
  // 940.
  c->color_range = AVCOL_RANGE_MPEG;
  // At least 1, because libavcodec takes 0 as a request to choose the number itself.
  c->thread_count = std::max(1, s.threads);
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // The profile is an option private to this encoder and has to be set before avcodec_open2 reads
  // it.
  av_opt_set(c->priv_data, "profile", "standard", 0);
  if (int e = avcodec_open2(c, codec, nullptr); e < 0)
    return platform::Error{avError("cannot open the ProRes encoder", e)};
  // av_frame_get_buffer works out the planes from the format and size, so these must be set before
  // each call to it.
  av.frame->format = c->pix_fmt;
  av.frame->width = c->width;
  av.frame->height = c->height;
  av.frame->color_primaries = c->color_primaries;
  av.frame->color_trc = c->color_trc;
  av.frame->colorspace = c->colorspace;
  av.frame->color_range = c->color_range;
  return encoder;
}

// Defined here, where Av is a complete type, as deleting it through its unique_ptr requires.
ProResEncoder::~ProResEncoder() = default;

// uyvy must hold as many rows as the picture is high, rowBytes apart, with 2 * width bytes of
// samples in each.
platform::Status ProResEncoder::encode(const uint8_t* uyvy, size_t rowBytes,
                                       std::vector<platform::Bytes>& packets) {
  Av& av = *av_;
  AVFrame* f = av.frame;
  // The encoder may still hold the previous picture's planes (frame threads
  // keep their own reference); a fresh buffer each time leaves those intact.
  if (int e = av_frame_get_buffer(f, 0); e < 0) return platform::Error{avError("no picture buffer", e)};
  // Kept in locals because av_frame_unref below resets the frame's fields.
  const int w = f->width, h = f->height;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = uyvy + static_cast<size_t>(y) * rowBytes;
    // linesize counts bytes and may include padding, so the offset is added before the cast to
    // 16-bit samples.
    auto* Y = reinterpret_cast<uint16_t*>(f->data[0] + static_cast<size_t>(y) * f->linesize[0]);
    auto* U = reinterpret_cast<uint16_t*>(f->data[1] + static_cast<size_t>(y) * f->linesize[1]);
    auto* V = reinterpret_cast<uint16_t*>(f->data[2] + static_cast<size_t>(y) * f->linesize[2]);
    // Cb Y'0 Cr Y'1 to 10-bit planes: the 8-bit codes scaled by 4 keep their meaning.
    for (int x = 0; x < w / 2; ++x, in += 4) {
      U[x] = static_cast<uint16_t>(in[0] << 2);
      Y[2 * x] = static_cast<uint16_t>(in[1] << 2);
      V[x] = static_cast<uint16_t>(in[2] << 2);
      Y[2 * x + 1] = static_cast<uint16_t>(in[3] << 2);
    }
  }
  f->pts = next_++;
  const int e = avcodec_send_frame(av.context, f);
  // Gives up this side's reference to the buffer and clears the fields, which are then restored
  // for the next picture. This comes before the error check, so the frame is ready again after a
  // refusal too.
  av_frame_unref(f);
  f->format = av.context->pix_fmt;
  f->width = w;
  f->height = h;
  f->color_primaries = av.context->color_primaries;
  f->color_trc = av.context->color_trc;
  f->colorspace = av.context->colorspace;
  f->color_range = av.context->color_range;
  if (e < 0) return platform::Error{avError("the ProRes encoder refuses a picture", e)};
  return drain(packets);
}

platform::Status ProResEncoder::flush(std::vector<platform::Bytes>& packets) {
  // A null frame tells the encoder that no more pictures come. AVERROR_EOF means it was told
  // before, so a second flush is no error.
  if (int e = avcodec_send_frame(av_->context, nullptr); e < 0 && e != AVERROR_EOF)
    return platform::Error{avError("cannot finish the ProRes pictures", e)};
  return drain(packets);
}

platform::Status ProResEncoder::drain(std::vector<platform::Bytes>& packets) {
  for (;;) {
    const int e = avcodec_receive_packet(av_->context, av_->packet);
    // Both are normal ends: EAGAIN means the encoder wants another picture first, EOF that it has
    // been flushed and is empty.
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return platform::Ok{};
    if (e < 0) return platform::Error{avError("the ProRes encoder failed", e)};
    // The bytes are copied because the next line releases the packet's own data.
    packets.emplace_back(av_->packet->data, av_->packet->data + av_->packet->size);
    av_packet_unref(av_->packet);
  }
}

// The level belongs to the whole process, not to one encoder.
void setCodecLogVerbose(bool verbose) { av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET); }

}  // namespace tavlo_host
