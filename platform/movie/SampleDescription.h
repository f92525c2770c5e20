// The first sample description of a media, kept as its bytes and parsed:
// video ('avc1' and others, with 'avcC', the 'colr' nclc extension, clean
// aperture and pixel aspect), sound (versions 0 to 2, with 'wave', 'chan' and
// 'esds'), and timecode ('tmcd' with its definition and 'name' user data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/ByteCursor.h"
#include "platform/movie/Timecode.h"

namespace platform::movie {

struct NclcColor {
  uint32_t type = 0;  // 'nclc' or 'nclx'
  uint16_t primaries = 0;
  uint16_t transferFunction = 0;
  uint16_t matrix = 0;
};

struct CleanAperture {
  uint32_t widthN = 0, widthD = 1, heightN = 0, heightD = 1;
  int32_t horizOffN = 0;
  uint32_t horizOffD = 1;
  int32_t vertOffN = 0;
  uint32_t vertOffD = 1;
  double width() const { return widthD ? double(widthN) / widthD : 0; }
  double height() const { return heightD ? double(heightN) / heightD : 0; }
};

struct VideoDescription {
  uint32_t dataFormat = 0;
  uint16_t width = 0, height = 0;  // encoded size
  double horizontalResolution = 72, verticalResolution = 72;
  uint16_t frameCount = 1;
  std::string compressorName;
  int16_t depth = 24;
  Bytes avcC;  // the decoder configuration record, empty when absent
  std::optional<NclcColor> color;
  std::optional<CleanAperture> cleanAperture;
  std::optional<std::pair<uint32_t, uint32_t>> pixelAspect;
  // The picture size after the clean aperture: the 'clap' dimensions when
  // present, otherwise the encoded size.
  double cleanWidth() const { return cleanAperture ? cleanAperture->width() : width; }
  double cleanHeight() const { return cleanAperture ? cleanAperture->height() : height; }
};

// The platform's audio stream description, field for field (40 bytes).
struct AudioStreamBasicDescription {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr uint32_t kAudioFormatFlagIsFloat = 1, kAudioFormatFlagIsBigEndian = 2,
                          kAudioFormatFlagIsSignedInteger = 4, kAudioFormatFlagIsPacked = 8;
inline constexpr uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1,
                          kAudioChannelLayoutTag_Stereo = (101u << 16) | 2,
                          kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;

struct SoundDescription {
  uint32_t dataFormat = 0;
  uint16_t version = 0;
  uint32_t channels = 0;
  uint32_t sampleSize = 0;  // bits
  double sampleRate = 0;
  int16_t compressionID = 0;
  // Version 1: per-packet figures; version 2: the explicit format.
  uint32_t samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
  uint32_t formatSpecificFlags = 0;
  bool littleEndian = false;  // 'sowt', or 'enda' says so
  Bytes channelLayoutAtom;    // the 'chan' payload after version and flags (big-endian)
  Bytes magicCookie;          // codec configuration from 'wave' or 'esds'

  bool isPCM() const;
  // Bytes of one sample frame of uncompressed audio, 0 otherwise.
  uint32_t pcmBytesPerFrame() const;
  std::optional<AudioStreamBasicDescription> streamDescription() const;
  // The channel layout record in the platform's native layout (tag, bitmap,
  // description count, then 20-byte descriptions); made from the channel
  // count when the description carries no 'chan'. Empty when unknown.
  Bytes channelLayout() const;
};

struct TimecodeDescription {
  TimecodeDefinition definition;
  uint32_t dataFormat = 0;
  std::string sourceName;  // the 'name' user data, empty when absent
};

// One parsed sample description entry (its size and format included in raw).
struct SampleDescription {
  Bytes raw;
  uint32_t dataFormat = 0;
  uint16_t dataReferenceIndex = 0;
  std::optional<VideoDescription> video;
  std::optional<SoundDescription> sound;
  std::optional<TimecodeDescription> timecode;
};

// Parses the first entry of an 'stsd' payload for the media handler type.
Result<SampleDescription> parseFirstSampleDescription(ByteSpan stsd, uint32_t handlerType);

// The bytes of a 'tmcd' description entry (38 bytes, plus a 'name' atom when
// the name is not empty).
Bytes makeTimecodeDescription(uint32_t dataFormat, const TimecodeDefinition& def,
                              const std::string& sourceName);

}  // namespace platform::movie
