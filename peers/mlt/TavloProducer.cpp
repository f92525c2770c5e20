// The editors' producer "tavlo": a clip of a camera card played through the
// plug-in, as the host harness plays it. Resource: a movie of a card, or a
// card folder with "?clip=NAME" (clip name or clip ID).
#include <dlfcn.h>
#include <framework/mlt.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "peers/mlt/HostProcess.h"
#include "peers/tavlo-host/ClipReader.h"

using tavlo_host::ClipFrame;
using tavlo_host::ClipReader;
using tavlo_mlt::HostProcess;

namespace {

struct Producer {
  std::mutex lock;  // the editor may ask for pictures and sound from several threads
  std::unique_ptr<ClipReader> reader;
  bool failureLogged = false;  // the reason is logged once, not for every frame after it
};

constexpr const char* kPosition = "tavlo.position";

Producer* producerOf(mlt_producer producer) { return static_cast<Producer*>(producer->child); }

// The matrix code point as the editors name it.
int colorspaceOf(int matrix) {
  switch (matrix) {
    case 5:
    case 6:
      return 601;
    case 7:
      return 240;
    case 9:
    case 10:
      return 2020;
    default:
      return 709;
  }
}

// A clip that ended early is shorter from then on: the editor stops there.
void shortenTo(mlt_producer producer, int64_t frames) {
  mlt_properties p = MLT_PRODUCER_PROPERTIES(producer);
  if (frames >= mlt_properties_get_position(p, "length")) return;
  mlt_properties_set_position(p, "length", static_cast<mlt_position>(frames));
  if (mlt_properties_get_position(p, "out") >= frames)
    mlt_properties_set_position(p, "out", static_cast<mlt_position>(std::max<int64_t>(0, frames - 1)));
}

const ClipFrame* frameFor(mlt_frame frame, mlt_producer producer) {
  Producer* self = producerOf(producer);
  const int64_t position = mlt_properties_get_position(MLT_FRAME_PROPERTIES(frame), kPosition);
  std::string why;
  // A range is played from its in point by the session a transfer of it runs.
  const ClipFrame* f = self->reader->frame(position, why, mlt_producer_get_in(producer));
  if (!f) {
    mlt_log(MLT_PRODUCER_SERVICE(producer), self->failureLogged ? MLT_LOG_DEBUG : MLT_LOG_ERROR, "%s\n",
            why.c_str());
    self->failureLogged = true;
    shortenTo(producer, self->reader->facts().frames);
  }
  return f;
}

int getImage(mlt_frame frame, uint8_t** buffer, mlt_image_format* format, int* width, int* height, int) {
  auto producer = static_cast<mlt_producer>(mlt_frame_pop_service(frame));
  Producer* self = producerOf(producer);
  std::lock_guard<std::mutex> hold(self->lock);
  const ClipFrame* f = frameFor(frame, producer);
  if (!f) return 1;
  const int size = static_cast<int>(f->picture.size());
  auto* image = static_cast<uint8_t*>(mlt_pool_alloc(size));
  if (!image) return 1;
  std::memcpy(image, f->picture.data(), f->picture.size());
  mlt_frame_set_image(frame, image, size, mlt_pool_release);
  *buffer = image;
  *format = mlt_image_yuv422;
  *width = self->reader->facts().width;
  *height = self->reader->facts().height;
  mlt_properties fp = MLT_FRAME_PROPERTIES(frame);
  mlt_properties_set_int(fp, "width", *width);
  mlt_properties_set_int(fp, "height", *height);
  mlt_properties_set_int(fp, "format", *format);
  if (!f->timecode.empty()) mlt_properties_set(fp, "meta.attr.timecode.markup", f->timecode.c_str());
  // How often the plug-in's session was started: once for a clip played
  // straight through (support and tests read it).
  mlt_properties_set_int(MLT_PRODUCER_PROPERTIES(producer), "tavlo.sessions", self->reader->sessionStarts());
  return 0;
}

int getAudio(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency, int* channels,
             int* samples) {
  auto producer = static_cast<mlt_producer>(mlt_frame_pop_audio(frame));
  Producer* self = producerOf(producer);
  std::lock_guard<std::mutex> hold(self->lock);
  const auto& facts = self->reader->facts();
  const ClipFrame* f = frameFor(frame, producer);
  // Without sound for this frame the editor makes silence.
  if (!f || f->sound.empty()) return 1;
  // The editor's last frame before its out point carries what the session
  // delivered with it beyond its own end, as a transfer stopping there
  // does: the range then sounds exactly as the transfer of it.
  const int64_t position = f->position;
  const bool overhang = f->overhangFrames > 0 && position == mlt_producer_get_out(producer) &&
                        position + 1 < facts.frames && f->sessionFrom == mlt_producer_get_in(producer);
  const size_t bytes = f->sound.size() + (overhang ? f->overhang.size() : 0);
  const int size = static_cast<int>(bytes);
  auto* sound = static_cast<uint8_t*>(mlt_pool_alloc(size));
  if (!sound) return 1;
  std::memcpy(sound, f->sound.data(), f->sound.size());
  if (overhang) std::memcpy(sound + f->sound.size(), f->overhang.data(), f->overhang.size());
  // The delivered format where the framework has it; the framework's own
  // conversion gives the consumer the format it asks for.
  switch (facts.sound) {
    case tavlo_host::SoundFormat::U8:
      *format = mlt_audio_u8;
      break;
    case tavlo_host::SoundFormat::S16:
      *format = mlt_audio_s16;
      break;
    case tavlo_host::SoundFormat::S32:
      *format = mlt_audio_s32le;
      break;
    default:
      *format = mlt_audio_f32le;
  }
  mlt_frame_set_audio(frame, sound, *format, size, mlt_pool_release);
  *buffer = sound;
  *frequency = facts.soundRate;
  *channels = facts.soundChannels;
  *samples = f->soundFrames + (overhang ? f->overhangFrames : 0);
  return 0;
}

int getFrame(mlt_producer producer, mlt_frame_ptr frame, int) {
  *frame = mlt_frame_init(MLT_PRODUCER_SERVICE(producer));
  if (*frame) {
    const auto& facts = producerOf(producer)->reader->facts();
    mlt_properties fp = MLT_FRAME_PROPERTIES(*frame);
    // From the clip's start, not from the editor's in point.
    const mlt_position position = mlt_producer_frame(producer);
    mlt_frame_set_position(*frame, position);
    mlt_properties_set_position(fp, kPosition, position);
    mlt_properties_set_int(fp, "progressive", facts.progressive);
    mlt_properties_set_int(fp, "top_field_first", facts.topFieldFirst);
    mlt_properties_set_double(fp, "aspect_ratio", double(facts.sarNum) / facts.sarDen);
    mlt_properties_set_int(fp, "colorspace", colorspaceOf(facts.matrix));
    if (facts.transfer) mlt_properties_set_int(fp, "color_trc", facts.transfer);
    if (facts.primaries) mlt_properties_set_int(fp, "color_primaries", facts.primaries);
    mlt_properties_set_int(fp, "full_range", 0);
    mlt_properties_set(fp, "color_range", "mpeg");
    mlt_properties_set_int(fp, "meta.media.width", facts.width);
    mlt_properties_set_int(fp, "meta.media.height", facts.height);
    mlt_frame_push_service(*frame, producer);
    mlt_frame_push_get_image(*frame, getImage);
    if (facts.sound != tavlo_host::SoundFormat::None) {
      mlt_frame_push_audio(*frame, producer);
      mlt_frame_push_audio(*frame, reinterpret_cast<void*>(getAudio));
    }
  }
  mlt_producer_prepare_next(producer);
  return 0;
}

void closeProducer(mlt_producer producer) {
  delete producerOf(producer);
  producer->child = nullptr;
  producer->close = nullptr;
  mlt_producer_close(producer);
  std::free(producer);
}

void describe(mlt_properties p, const tavlo_host::ClipFacts& f) {
  mlt_properties_set_position(p, "length", static_cast<mlt_position>(f.frames));
  mlt_properties_set_position(p, "out", static_cast<mlt_position>(f.frames - 1));
  mlt_properties_set_int(p, "seekable", 1);
  mlt_properties_set_int(p, "meta.media.width", f.width);
  mlt_properties_set_int(p, "meta.media.height", f.height);
  mlt_properties_set_int(p, "meta.media.frame_rate_num", static_cast<int>(f.rateNum));
  mlt_properties_set_int(p, "meta.media.frame_rate_den", static_cast<int>(f.rateDen));
  mlt_properties_set_int(p, "meta.media.sample_aspect_num", f.sarNum);
  mlt_properties_set_int(p, "meta.media.sample_aspect_den", f.sarDen);
  mlt_properties_set_double(p, "aspect_ratio", double(f.sarNum) / f.sarDen);
  mlt_properties_set_int(p, "meta.media.progressive", f.progressive);
  mlt_properties_set_int(p, "meta.media.top_field_first", f.topFieldFirst);
  mlt_properties_set_int(p, "meta.media.colorspace", colorspaceOf(f.matrix));
  if (f.transfer) mlt_properties_set_int(p, "meta.media.color_trc", f.transfer);
  if (f.primaries) mlt_properties_set_int(p, "meta.media.color_primaries", f.primaries);
  mlt_properties_set(p, "meta.media.color_range", "mpeg");
  const bool sound = f.sound != tavlo_host::SoundFormat::None;
  mlt_properties_set_int(p, "meta.media.nb_streams", sound ? 2 : 1);
  mlt_properties_set(p, "meta.media.0.stream.type", "video");
  mlt_properties_set(p, "meta.media.0.codec.pix_fmt", "yuyv422");
  mlt_properties_set_int(p, "meta.media.0.codec.width", f.width);
  mlt_properties_set_int(p, "meta.media.0.codec.height", f.height);
  mlt_properties_set_double(p, "meta.media.0.stream.frame_rate", double(f.rateNum) / double(f.rateDen));
  if (sound) {
    mlt_properties_set(p, "meta.media.1.stream.type", "audio");
    mlt_properties_set_int(p, "meta.media.1.codec.sample_rate", f.soundRate);
    mlt_properties_set_int(p, "meta.media.1.codec.channels", f.soundChannels);
    mlt_properties_set(p, "meta.media.1.codec.sample_fmt",
                       f.sound == tavlo_host::SoundFormat::U8    ? "u8"
                       : f.sound == tavlo_host::SoundFormat::S16 ? "s16"
                       : f.sound == tavlo_host::SoundFormat::S32 ? "s32"
                                                                 : "flt");
    mlt_properties_set_int(p, "meta.media.1.codec.bits_per_sample", f.soundBits);
    mlt_properties_set_int(p, "audio_index", 1);
    mlt_properties_set_int(p, "video_index", 0);
  } else {
    mlt_properties_set_int(p, "audio_index", -1);
  }
  for (const auto& [name, value] : f.metadata) {
    if (value.empty()) continue;
    const std::string key = "meta.attr." + name + ".markup";
    mlt_properties_set(p, key.c_str(), value.c_str());
  }
}

// "PATH" or "PATH?clip=NAME", with or without the service's own prefix.
void splitResource(std::string resource, std::string& path, std::string& clip) {
  if (resource.rfind("tavlo:", 0) == 0) resource.erase(0, 6);
  const size_t mark = resource.rfind("?clip=");
  path = resource.substr(0, mark);
  clip = mark == std::string::npos ? std::string() : resource.substr(mark + 6);
}

}  // namespace

extern "C" {

mlt_producer producer_tavlo_init(mlt_profile profile, mlt_service_type, const char*, char* arg) {
  if (!arg || !*arg) {
    mlt_log_error(nullptr, "[producer tavlo] no resource: a movie of a card, or CARD?clip=NAME\n");
    return nullptr;
  }
  std::string path, clip;
  splitResource(arg, path, clip);
  HostProcess& host = HostProcess::get();
  if (!host.plugin()) {
    mlt_log_error(nullptr, "[producer tavlo] %s\n", host.why().c_str());
    return nullptr;
  }
  std::string why;
  std::unique_ptr<ClipReader> reader;
  {
    std::lock_guard<std::mutex> hold(host.lock());
    reader = ClipReader::open(host.plugin()->plugin(), path, clip, why);
  }
  if (!reader) {
    mlt_log_error(nullptr, "[producer tavlo] %s: %s\n", arg, why.c_str());
    return nullptr;
  }
  mlt_producer producer = mlt_producer_new(profile);
  if (!producer) return nullptr;
  auto* self = new Producer;
  self->reader = std::move(reader);
  producer->child = self;
  producer->get_frame = getFrame;
  producer->close = reinterpret_cast<mlt_destructor>(closeProducer);
  mlt_properties p = MLT_PRODUCER_PROPERTIES(producer);
  mlt_properties_set(p, "resource", arg);
  describe(p, self->reader->facts());
  // The pictures play; the editor knows why the clip is silent.
  if (!self->reader->facts().soundRefused.empty())
    mlt_log_warning(nullptr, "[producer tavlo] %s: %s; the clip plays without it\n", arg,
                    self->reader->facts().soundRefused.c_str());
  return producer;
}

// The service's description lies beside the module.
static mlt_properties metadata(mlt_service_type, const char*, void* file) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&producer_tavlo_init), &info) == 0 || !info.dli_fname) return nullptr;
  const std::string path =
      (std::filesystem::path(info.dli_fname).parent_path() / static_cast<const char*>(file)).string();
  return mlt_properties_parse_yaml(path.c_str());
}

MLT_REPOSITORY {
  // The plug-in shares the host's platform layer, as on the original
  // platform: its references to it must find this module's, so the module
  // joins the process's global symbols before the plug-in is loaded.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&producer_tavlo_init), &info) != 0 && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  MLT_REGISTER(mlt_service_producer_type, "tavlo", producer_tavlo_init);
  MLT_REGISTER_METADATA(mlt_service_producer_type, "tavlo", metadata,
                        const_cast<char*>("producer_tavlo.yml"));
}

}  // extern "C"
