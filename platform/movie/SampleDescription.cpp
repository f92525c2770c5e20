#include "platform/movie/SampleDescription.h"

#include <cstring>

#include "platform/movie/Atom.h"
#include "platform/movie/Message.h"

namespace platform::movie {

namespace {

constexpr size_t kEntryHeader = 16;  // size, data format, reserved (6), data reference index

// Extension atoms after a description's fixed part. Writers pad with zeros
// or leave stray bytes (one writer ends its 'tmcd' entry with two); a walk
// that fails is treated as "no extensions" rather than as a broken movie.
std::vector<Atom> extensions(ByteSpan entry, size_t fixed) {
  if (entry.size() <= fixed) return {};
  auto atoms = childAtoms(entry.subspan(fixed), fixed, "the sample description");
  return atoms ? atoms.value() : std::vector<Atom>{};
}

void parseVideo(ByteSpan entry, SampleDescription& out) {
  // version (2), revision (2), vendor (4), temporal quality (4), spatial
  // quality (4), width (2), height (2), horizontal and vertical resolution
  // (16.16 each), data size (4), frame count (2), compressor name (Pascal
  // string in 32 bytes), depth (2), colour table id (2): 86 bytes in all.
  ByteCursor c(entry.subspan(kEntryHeader));
  VideoDescription v;
  v.dataFormat = out.dataFormat;
  c.skip(16);
  v.width = c.u16();
  v.height = c.u16();
  v.horizontalResolution = c.fixed16();
  v.verticalResolution = c.fixed16();
  c.skip(4);
  v.frameCount = c.u16();
  ByteSpan name = c.bytes(32);
  v.depth = c.s16();
  c.skip(2);
  if (!c.ok()) return;
  size_t len = name[0] < 32 ? name[0] : 31;
  v.compressorName.assign(reinterpret_cast<const char*>(name.data() + 1), len);
  for (const Atom& a : extensions(entry, 86)) {
    ByteCursor e(a.body);
    if (a.type == fourcc("avcC")) {
      v.avcC.assign(a.body.begin(), a.body.end());
    } else if (a.type == fourcc("colr")) {
      NclcColor color;
      color.type = e.u32();
      color.primaries = e.u16();
      color.transferFunction = e.u16();
      color.matrix = e.u16();
      if (e.ok() && (color.type == fourcc("nclc") || color.type == fourcc("nclx"))) v.color = color;
    } else if (a.type == fourcc("clap")) {
      CleanAperture clap;
      clap.widthN = e.u32();
      clap.widthD = e.u32();
      clap.heightN = e.u32();
      clap.heightD = e.u32();
      clap.horizOffN = e.s32();
      clap.horizOffD = e.u32();
      clap.vertOffN = e.s32();
      clap.vertOffD = e.u32();
      if (e.ok() && clap.widthD && clap.heightD) v.cleanAperture = clap;
    } else if (a.type == fourcc("pasp")) {
      uint32_t h = e.u32(), vs = e.u32();
      if (e.ok()) v.pixelAspect = std::make_pair(h, vs);
    }
  }
  out.video = std::move(v);
}

void soundExtensions(const std::vector<Atom>& atoms, SoundDescription& s) {
  for (const Atom& a : atoms) {
    if (a.type == fourcc("wave")) {
      auto inner = childAtoms(a.body, 0, "'wave'");
      if (!inner) continue;
      bool codecAtom = false;
      for (const Atom& w : inner.value()) {
        if (w.type == fourcc("enda") && w.body.size() >= 2) {
          s.littleEndian = (w.body[0] << 8 | w.body[1]) != 0;
        } else if (w.type != fourcc("frma") && w.type != 0) {
          codecAtom = true;
        }
      }
      // For compressed formats the toolkit's cookie is the whole 'wave' list.
      if (codecAtom) s.magicCookie.assign(a.body.begin(), a.body.end());
    } else if (a.type == fourcc("chan") && a.body.size() >= 4) {
      s.channelLayoutAtom.assign(a.body.begin() + 4, a.body.end());
    } else if (a.type == fourcc("esds") && s.magicCookie.empty()) {
      s.magicCookie.assign(a.body.begin(), a.body.end());
    }
  }
}

void parseSound(ByteSpan entry, SampleDescription& out) {
  // version (2), revision (2), vendor (4), then for versions 0 and 1:
  // channels (2), sample size (2), compression id (2), packet size (2),
  // sample rate (16.16); version 1 adds samples per packet, bytes per
  // packet, bytes per frame and bytes per sample (4 each). Version 2:
  // always 3 (2), always 16 (2), always -2 (2), always 0 (2), always 65536
  // (4), size of struct (4), sample rate (float64), channels (4),
  // always 0x7F000000 (4), bits per channel (4), format flags (4), bytes per
  // packet (4), frames per packet (4).
  ByteCursor c(entry.subspan(kEntryHeader));
  SoundDescription s;
  s.dataFormat = out.dataFormat;
  s.version = c.u16();
  c.skip(6);
  size_t fixed = 36;
  if (s.version == 2) {
    c.skip(16);
    s.sampleRate = c.f64();
    s.channels = c.u32();
    c.skip(4);
    s.sampleSize = c.u32();
    s.formatSpecificFlags = c.u32();
    s.bytesPerPacket = c.u32();
    s.samplesPerPacket = c.u32();
    fixed = 72;
    if (s.dataFormat == fourcc("lpcm") && s.samplesPerPacket == 1) s.bytesPerFrame = s.bytesPerPacket;
  } else {
    s.channels = c.u16();
    s.sampleSize = c.u16();
    s.compressionID = c.s16();
    c.skip(2);
    s.sampleRate = static_cast<uint32_t>(c.u32()) / 65536.0;
    if (s.version == 1) {
      s.samplesPerPacket = c.u32();
      s.bytesPerPacket = c.u32();
      s.bytesPerFrame = c.u32();
      s.bytesPerSample = c.u32();
      fixed = 52;
    }
  }
  if (!c.ok()) return;
  s.littleEndian = s.dataFormat == fourcc("sowt");
  if (s.dataFormat == fourcc("lpcm")) s.littleEndian = !(s.formatSpecificFlags & kAudioFormatFlagIsBigEndian);
  soundExtensions(extensions(entry, fixed), s);
  out.sound = std::move(s);
}

void parseTimecode(ByteSpan entry, SampleDescription& out) {
  // reserved (4), flags (4), time scale (4), frame duration (4), frames per
  // second (1), reserved (1), then user data atoms ('name').
  ByteCursor c(entry.subspan(kEntryHeader));
  TimecodeDescription t;
  t.dataFormat = out.dataFormat;
  c.skip(4);
  t.definition.flags = c.u32();
  t.definition.timeScale = c.s32();
  t.definition.frameDuration = c.s32();
  t.definition.numFrames = c.u8();
  c.skip(1);
  if (!c.ok()) return;
  for (const Atom& a : extensions(entry, 34)) {
    if (a.type != fourcc("name")) continue;
    // text length (2), language (2), text
    ByteCursor n(a.body);
    uint16_t len = n.u16();
    n.skip(2);
    ByteSpan text = n.bytes(len);
    if (n.ok()) t.sourceName.assign(reinterpret_cast<const char*>(text.data()), text.size());
  }
  out.timecode = std::move(t);
}

}  // namespace

Result<SampleDescription> parseFirstSampleDescription(ByteSpan stsd, uint32_t handlerType) {
  // version/flags (4), entry count (4), entries
  ByteCursor c(stsd);
  c.skip(4);
  uint32_t count = c.u32();
  if (!c.ok() || count == 0) return Error{"'stsd' holds no sample description"};
  uint32_t size = c.u32();
  if (!c.ok() || size < kEntryHeader || size - 4 > c.remaining()) {
    return Error{message("the first sample description claims %u bytes; 'stsd' has %zu left", size,
                         c.remaining() + 4)};
  }
  ByteSpan entry = stsd.subspan(8, size);
  SampleDescription d;
  d.raw.assign(entry.begin(), entry.end());
  ByteCursor e(entry);
  e.skip(4);
  d.dataFormat = e.u32();
  e.skip(6);
  d.dataReferenceIndex = e.u16();
  if (handlerType == fourcc("vide")) {
    parseVideo(entry, d);
  } else if (handlerType == fourcc("soun")) {
    parseSound(entry, d);
  } else if (handlerType == fourcc("tmcd")) {
    parseTimecode(entry, d);
  }
  return d;
}

Bytes makeTimecodeDescription(uint32_t dataFormat, const TimecodeDefinition& def,
                              const std::string& sourceName) {
  ByteWriter w;
  w.u32(0);
  w.u32(dataFormat);
  w.zeros(6);
  w.u16(1);
  w.u32(0);
  w.u32(def.flags);
  w.u32(static_cast<uint32_t>(def.timeScale));
  w.u32(static_cast<uint32_t>(def.frameDuration));
  w.u8(def.numFrames);
  w.u8(0);
  if (!sourceName.empty()) {
    w.u32(static_cast<uint32_t>(12 + sourceName.size()));
    w.u32(fourcc("name"));
    w.u16(static_cast<uint16_t>(sourceName.size()));
    w.u16(0);
    w.bytes(ByteSpan(reinterpret_cast<const uint8_t*>(sourceName.data()), sourceName.size()));
  }
  w.u32(0);  // end of the user data list (the source reference when there is none)
  w.patch32(0, static_cast<uint32_t>(w.size()));
  return w.take();
}

bool SoundDescription::isPCM() const {
  switch (dataFormat) {
    case fourcc("sowt"):
    case fourcc("twos"):
    case fourcc("raw "):
    case fourcc("in24"):
    case fourcc("in32"):
    case fourcc("fl32"):
    case fourcc("fl64"):
      return true;
    case fourcc("lpcm"):
      return true;
    default:
      return false;
  }
}

uint32_t SoundDescription::pcmBytesPerFrame() const {
  if (!isPCM()) return 0;
  if (version == 2) return bytesPerFrame;
  uint32_t bits = sampleSize;
  switch (dataFormat) {
    case fourcc("in24"):
      bits = 24;
      break;
    case fourcc("in32"):
    case fourcc("fl32"):
      bits = 32;
      break;
    case fourcc("fl64"):
      bits = 64;
      break;
    default:
      break;
  }
  return channels * ((bits + 7) / 8);
}

std::optional<AudioStreamBasicDescription> SoundDescription::streamDescription() const {
  if (channels == 0 || sampleRate <= 0) return std::nullopt;
  AudioStreamBasicDescription d{};
  d.mSampleRate = sampleRate;
  d.mChannelsPerFrame = channels;
  if (isPCM()) {
    d.mFormatID = fourcc("lpcm");
    uint32_t bpf = pcmBytesPerFrame();
    if (bpf == 0 || bpf % channels) return std::nullopt;
    d.mBitsPerChannel = bpf / channels * 8;
    if (dataFormat == fourcc("raw ")) d.mBitsPerChannel = sampleSize;
    bool isFloat = dataFormat == fourcc("fl32") || dataFormat == fourcc("fl64") ||
                   (dataFormat == fourcc("lpcm") && (formatSpecificFlags & kAudioFormatFlagIsFloat));
    d.mFormatFlags = kAudioFormatFlagIsPacked | (isFloat ? kAudioFormatFlagIsFloat : 0u) |
                     ((!isFloat && dataFormat != fourcc("raw ")) ? kAudioFormatFlagIsSignedInteger : 0u) |
                     (littleEndian || d.mBitsPerChannel == 8 ? 0u : kAudioFormatFlagIsBigEndian);
    d.mBytesPerPacket = d.mBytesPerFrame = bpf;
    d.mFramesPerPacket = 1;
  } else {
    d.mFormatID = dataFormat == fourcc("mp4a") ? fourcc("aac ") : dataFormat;
    d.mFramesPerPacket = samplesPerPacket ? samplesPerPacket : (dataFormat == fourcc("mp4a") ? 1024 : 0);
    d.mBytesPerPacket = version == 2 ? bytesPerPacket : 0;
  }
  return d;
}

Bytes SoundDescription::channelLayout() const {
  auto native32 = [](Bytes& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  };
  Bytes out;
  if (!channelLayoutAtom.empty()) {
    // tag (4), bitmap (4), description count (4), then per description:
    // label (4), flags (4), three coordinates (4 each); converted to native order.
    ByteCursor c(channelLayoutAtom);
    uint32_t tag = c.u32(), bitmap = c.u32(), n = c.u32();
    if (!c.ok() || n > c.remaining() / 20) return {};
    native32(out, tag);
    native32(out, bitmap);
    native32(out, n);
    for (uint32_t i = 0; i < n * 5; ++i) native32(out, c.u32());
    return out;
  }
  uint32_t tag = channels == 1   ? kAudioChannelLayoutTag_Mono
                 : channels == 2 ? kAudioChannelLayoutTag_Stereo
                 : channels > 0  ? (kAudioChannelLayoutTag_DiscreteInOrder | channels)
                                 : 0;
  if (!tag) return {};
  native32(out, tag);
  native32(out, 0);
  native32(out, 0);
  return out;
}

}  // namespace platform::movie
