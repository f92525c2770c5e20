// What the image library knows of one movie: the camera settings and the
// recording date from a thumbnail's EXIF data (libexif), and the thumbnail
// bytes themselves, from the THM file or the movie's 'KVTH' atom.
//
// The thumbnail's layout: Make, Model and Software (firmware) in the first
// image directory; ExposureTime, FNumber, ISOSpeedRatings, FocalLength,
// WhiteBalance, LensModel, BodySerialNumber and DateTimeOriginal in the EXIF
// directory; and a maker note "KORVID\0\0" followed by records of tag (2),
// length (2) and value, big-endian: tag 1 the movie's size in bytes (4 bytes),
// tag 2 the picture preset (text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"

namespace platform::rix {

struct PropertyText {
  std::string value;
  std::string extra;  // a unit or second part, may be empty
};

struct CameraSettings {
  std::map<uint32_t, PropertyText> texts;  // by property identifier
  std::optional<uint32_t> movieSize;
  std::optional<int64_t> recordingTime;  // seconds since 1970
};

// From JPEG bytes (or a bare EXIF block); nothing when there is no EXIF data.
std::optional<CameraSettings> readCameraSettings(const Bytes& jpeg);

// The payload of 'moov' › 'udta' › 'KVTH' of a movie file, if it has one.
std::optional<Bytes> embeddedThumbnail(const std::string& moviePath);

// The display name of a property ("Model", "Shutter Speed", ...).
const char* propertyName(uint32_t id);

}  // namespace platform::rix
