// Camera movies and cards for tests and the demo. Movies are encoded by the
// ffmpeg command line (libx264, optional 16-bit PCM sound and timecode) and
// then given what the camera adds: clean aperture, half-rate timecode, and
// the maker's atoms ('KVCV' first, then 'KVMN', 'KVFV' and optionally
// 'KVTH') at the start of 'moov' › 'udta'. Keep them a few frames long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "tools/cardmaker/Thumbnail.h"

namespace cardmaker {

struct MovieSpec {
  int width = 1920, height = 1080;
  std::string rate = "30000/1001";  // ffmpeg rational
  int frames = 3;
  bool bframes = false;
  int audioChannels = 2;                 // 0: no sound track
  double audioSeconds = 0;               // sound shorter than the pictures; 0: as long
  std::string audioCodec = "pcm_s16le";  // ffmpeg's PCM encoder: the sample format and order
  std::string timecode;                  // "HH:MM:SS:FF" (';' for drop frame); empty: none
  bool halfRateTimecode = false;         // the camera's 50p/59.94p/60p tracks count at half rate
  uint32_t videoTimeScale = 0;           // 0: ffmpeg's choice
  // How hard the pictures are to decode: an ffmpeg filter over the test
  // pattern (film grain, say), the encoder preset and a bit rate ("30M";
  // empty: the encoder's choice).
  std::string detailFilter;
  std::string preset = "ultrafast";
  std::string bitrate;
  uint32_t timecodeTimeScale = 0;    // the timecode media's, as a re-wrapped copy has it; 0: the video's
  std::string colorspace = "bt709";  // 'colr' tags; empty: none
  std::optional<std::pair<uint32_t, uint32_t>> cleanAperture;
  std::string creationTime = "2026-12-18T14:03:27Z";
  // The maker group; when userData is not empty it replaces the group.
  bool makerAtoms = true;
  std::string model = "KV-1";
  std::string firmware = "1.0.2";
  std::optional<platform::Bytes> embeddedThumbnail;  // 'KVTH'
  std::vector<std::pair<uint32_t, platform::Bytes>> userData;
};

platform::Result<platform::Bytes> makeMovieBytes(const MovieSpec& spec);
platform::Status makeMovie(const MovieSpec& spec, const std::string& path);

enum class ThumbMode { Paired, Unpaired, None };

// Writes folder/base.MOV and, unless mode is None, folder/base.THM whose
// movie-size record is the movie's size (Paired) or one more (Unpaired).
// Folders are created as needed.
platform::Status makeClip(const std::string& folder, const std::string& base, const platform::Bytes& movie,
                          ThumbSpec thumb, ThumbMode mode = ThumbMode::Paired);

// A demo card at root: three camera clips in DCIM/100KORVD.
platform::Status makeDemoCard(const std::string& root);

}  // namespace cardmaker
