// The camera's thumbnail: a small JPEG picture with the camera settings in
// its EXIF data, written next to each movie as name.THM (or embedded in the
// movie's 'KVTH' atom).
//
// Where the settings go: Model, Make and Software (the firmware version) in
// the first image directory; ExposureTime, FNumber, ISOSpeedRatings,
// FocalLength, WhiteBalance, LensModel, BodySerialNumber and
// DateTimeOriginal in the EXIF directory; and the maker note, which starts
// with "KORVID\0\0" followed by records of tag (2 bytes), length (2 bytes)
// and value, big-endian: tag 1 the size in bytes of the movie the thumbnail
// belongs to (4 bytes), tag 2 the picture preset (text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace cardmaker {

struct ThumbSpec {
  std::string model = "KV-1";
  std::string firmware = "1.0.2";
  uint32_t exposureNum = 1, exposureDen = 50;
  uint32_t fNumberNum = 28, fNumberDen = 10;
  uint16_t iso = 400;
  uint32_t focalNum = 500, focalDen = 10;
  uint16_t whiteBalance = 0;  // 0 auto, 1 manual
  std::string lens = "KV 24-70mm f/2.8";
  std::string serial = "KV0012345";
  std::string preset = "Standard";
  std::string dateTimeOriginal = "2026:12:18 14:03:27";
  std::optional<uint32_t> movieSize;  // absent: no size record
  int width = 160, height = 120;
};

// The maker-note bytes of the layout above.
platform::Bytes makerNote(const ThumbSpec& spec);
// A JPEG (made with the ffmpeg command line) carrying the EXIF data.
platform::Result<platform::Bytes> makeThumbnail(const ThumbSpec& spec);

}  // namespace cardmaker
