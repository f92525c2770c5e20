#include "plugin/PosterImage.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/decode/DecompressionSession.h"
#include "plugin/MediaSampleSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using platform::Bytes;
using platform::Error;
using platform::Result;
using platform::movie::fourcc;
using platform::movie::Movie;
using platform::movie::Track;

namespace tavlo {

namespace {

// A track size beyond this many times the decoded picture's on either side
// is a broken header, not a display size.
constexpr double kMaxScale = 2;

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

// One '2vuy' picture copied out of the session's callback.
struct Captured {
  Bytes bytes;
  uint32_t width = 0, height = 0, bytesPerRow = 0;
  int32_t status = platform::decode::kDecodeCodecError;
  bool emitted = false;
};

void capture(void* refCon, int32_t status, uint32_t flags, const platform::decode::Picture* picture, int64_t,
             int64_t, uint32_t, void*, void*) {
  auto* c = static_cast<Captured*>(refCon);
  c->status = status;
  if (status != platform::decode::kDecodeNoError || !(flags & platform::decode::kTrackingEmittingFrame) ||
      !picture || !picture->data || picture->pixelFormat != platform::decode::kPixelFormat2vuy)
    return;
  c->bytes.assign(picture->data, picture->data + picture->dataSize);
  c->width = picture->width;
  c->height = picture->height;
  c->bytesPerRow = picture->bytesPerRow;
  c->emitted = picture->width > 0 && picture->height > 0 &&
               uint64_t(picture->bytesPerRow) * picture->height <= picture->dataSize;
}

Result<Captured> decodeSample(const platform::movie::Media& media, const PosterFrame& frame) {
  MediaSampleSource source(media);
  Captured picture;
  platform::decode::SessionOptions options;
  // One picture: the interpolated chroma costs little here and keeps colour
  // edges as soft as the command line draws them.
  options.chroma = platform::decode::ChromaUpsampling::Bicubic;
  auto session = platform::decode::DecompressionSession::create(source, capture, &picture, options);
  if (!session) return Error{"the video cannot be decoded: " + session.error()};
  std::vector<uint8_t> bytes;
  if (!source.sampleBytes(frame.sample, bytes) || bytes.empty())
    return Error{"sample " + std::to_string(frame.sample) + " cannot be read"};
  platform::decode::FrameTime time;
  time.value = frame.displayTime;
  int32_t status = (*session)->decodeFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), time, nullptr);
  if (status == platform::decode::kDecodeNoError)
    status = (*session)->setNonScheduledDisplayTime(frame.displayTime);
  if (status != platform::decode::kDecodeNoError || !picture.emitted) {
    std::string why = (*session)->lastError();
    return Error{"sample " + std::to_string(frame.sample) + " gives no picture (status " +
                 std::to_string(status != 0 ? status : picture.status) + (why.empty() ? ")" : "): " + why)};
  }
  return picture;
}

// The matrix the picture was encoded with: the 'colr' tag when it names one
// libswscale knows, otherwise what the picture size implies.
int sourceMatrix(const platform::movie::VideoDescription& video, uint32_t height) {
  if (video.color) {
    switch (video.color->matrix) {
      case 1:
        return SWS_CS_ITU709;
      case 4:
        return SWS_CS_FCC;
      case 5:
      case 6:
        return SWS_CS_ITU601;
      case 7:
        return SWS_CS_SMPTE240M;
      case 9:
        return SWS_CS_BT2020;
      default:
        break;
    }
  }
  return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

FramePtr newFrame(int format, int width, int height) {
  FramePtr f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  return f;
}

// src into dst, with the given matrices and ranges (1 full, 0 video).
bool convert(const uint8_t* const srcData[], const int srcStride[], int srcFormat, int srcW, int srcH,
             int srcMatrix, int srcRange, AVFrame& dst, int dstMatrix, int dstRange) {
  ScalerPtr scaler(sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(srcFormat), dst.width, dst.height,
                                  static_cast<AVPixelFormat>(dst.format), SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
  if (!scaler) return false;
  if (sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(srcMatrix), srcRange,
                               sws_getCoefficients(dstMatrix), dstRange, 0, 1 << 16, 1 << 16) < 0)
    return false;
  return sws_scale(scaler.get(), srcData, srcStride, 0, srcH, dst.data, dst.linesize) == dst.height;
}

Result<Bytes> encodeJpeg(AVFrame& picture) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return Error{"no JPEG encoder"};
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!ctx || !packet) return Error{"out of memory for the JPEG encoder"};
  ctx->width = picture.width;
  ctx->height = picture.height;
  // Full-range 4:2:0 with the SD matrix: what every JPEG reader assumes.
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->color_range = AVCOL_RANGE_JPEG;
  picture.color_range = AVCOL_RANGE_JPEG;
  ctx->time_base = AVRational{1, 1};
  ctx->thread_count = 1;
  // A fixed quantiser near the top of the scale: a camera thumbnail's quality.
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 2;
  picture.quality = ctx->global_quality;
  picture.pts = 0;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return Error{"the JPEG encoder does not open"};
  if (avcodec_send_frame(ctx.get(), &picture) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
    return Error{"the JPEG encoder refuses the picture"};
  if (avcodec_receive_packet(ctx.get(), packet.get()) < 0 || packet->size <= 0)
    return Error{"the JPEG encoder gives no picture"};
  return Bytes(packet->data, packet->data + packet->size);
}

}  // namespace

Result<PosterFrame> posterFrame(const Movie& movie) {
  const Track* track = movie.firstTrack(fourcc("vide"));
  if (!track) return Error{"the movie has no video track"};
  const platform::movie::SampleTable& samples = track->media.samples;
  if (samples.sampleCount() == 0) return Error{"the video track has no samples"};
  int64_t movieTime = movie.header.posterTime;
  if (movieTime >= static_cast<int64_t>(movie.header.duration)) movieTime = 0;
  // A poster time inside an empty edit shows the first frame rather than none.
  int64_t mediaTime = movie.mediaTimeAt(*track, movieTime).value_or(track->media.displayStartTime());
  auto sample = samples.sampleAtDisplayTime(mediaTime);
  if (!sample) sample = samples.sampleAtDisplayTime(track->media.displayStartTime());
  if (!sample) return Error{"no sample of the video track is shown"};
  auto displayTime = samples.displayTime(*sample);
  if (!displayTime) return Error{"sample " + std::to_string(*sample) + " has no display time"};
  return PosterFrame{*sample, *displayTime};
}

Result<Bytes> moviePosterImage(const Movie& movie) {
  auto frame = posterFrame(movie);
  if (!frame) return frame.failure();
  const Track& track = *movie.firstTrack(fourcc("vide"));
  if (!track.media.description || !track.media.description->video)
    return Error{"the video track has no picture description"};
  auto picture = decodeSample(track.media, *frame);
  if (!picture) return picture.failure();

  // The poster has the track's display size; a header that gives none, or
  // one far from the picture's own, leaves the decoded size.
  int width = static_cast<int>(picture->width), height = static_cast<int>(picture->height);
  if (track.width >= 1 && track.height >= 1 && track.width <= kMaxScale * width &&
      track.height <= kMaxScale * height) {
    width = static_cast<int>(track.width + 0.5);
    height = static_cast<int>(track.height + 0.5);
  }
  FramePtr rgb = newFrame(AV_PIX_FMT_RGB24, width, height);
  FramePtr yuv = newFrame(AV_PIX_FMT_YUV420P, width, height);
  if (!rgb || !yuv)
    return Error{"out of memory for a poster of " + std::to_string(width) + "x" + std::to_string(height)};
  // libswscale reads its source in whole vectors, past the end of a row and
  // of the picture, so the decoded rows go into a padded frame first: read
  // straight from the copied picture, it could fault at the end of a page.
  FramePtr uyvy =
      newFrame(AV_PIX_FMT_UYVY422, static_cast<int>(picture->width), static_cast<int>(picture->height));
  if (!uyvy)
    return Error{"out of memory for a picture of " + std::to_string(picture->width) + "x" +
                 std::to_string(picture->height)};
  av_image_copy_plane(
      uyvy->data[0], uyvy->linesize[0], picture->bytes.data(), static_cast<int>(picture->bytesPerRow),
      std::min(static_cast<int>(picture->bytesPerRow), uyvy->linesize[0]), static_cast<int>(picture->height));
  const int matrix = sourceMatrix(*track.media.description->video, picture->height);
  // '2vuy' is video range; JPEG's Y'CbCr is full range with the SD matrix.
  if (!convert(uyvy->data, uyvy->linesize, AV_PIX_FMT_UYVY422, static_cast<int>(picture->width),
               static_cast<int>(picture->height), matrix, 0, *rgb, SWS_CS_ITU601, 1) ||
      !convert(rgb->data, rgb->linesize, AV_PIX_FMT_RGB24, width, height, SWS_CS_ITU601, 1, *yuv,
               SWS_CS_ITU601, 1))
    return Error{"the picture cannot be converted for JPEG"};
  return encodeJpeg(*yuv);
}

}  // namespace tavlo
