/*
 * Turns a thumbnail's EXIF block into display texts, a movie size and a recording time, and pulls
 * a thumbnail out of a movie's atoms. One entry point checks the size, lets libexif parse the
 * bytes and then asks a small typed lookup for each setting. A lookup answers nothing for an
 * absent or malformed entry, so one bad value costs only its own text. The other entry point walks
 * the atom tree down to the payload, which can then be fed to the first. No state is kept between
 * calls.
 */
#include "platform/rix/CameraSettings.h"

#include <libexif/exif-data.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/movie/Atom.h"
#include "platform/rix/RIX.h"

namespace platform::rix {

using platform::movie::ByteCursor;
using platform::movie::fourcc;

namespace {

// Drops the reference that exif_data_new_from_data hands out, so every early return frees the
// parsed set.
struct ExifDeleter {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

// The largest thumbnail the library develops.
constexpr uint64_t kMaxThumbnail = 0xA00000;

// Borrows the parsed set and must not outlive its owner. The byte order is kept because libexif
// leaves numbers in the order of the source data.
class Reader {
 public:
  explicit Reader(ExifData* d) : d_(d), order_(exif_data_get_byte_order(d)) {}

  // Format and size are checked before a caller reads raw bytes; minSize counts bytes, such as 8
  // for a rational made of two 32-bit numbers. The entry stays owned by the parsed set.
  ExifEntry* entry(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned minSize) const {
    ExifEntry* e = exif_content_get_entry(d_->ifd[ifd], tag);
    if (!e || e->format != format || !e->data || e->size < minSize) return nullptr;
    return e;
  }
  std::optional<std::string> text(ExifIfd ifd, ExifTag tag) const {
    ExifEntry* e = entry(ifd, tag, EXIF_FORMAT_ASCII, 1);
    if (!e) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(e->data), e->size);
    // The stored size may include the terminator and padding, or no terminator at all. Five bytes
    // "AB1\0\0" become "AB1"; a value of NULs alone becomes nothing.
    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
    if (s.empty()) return std::nullopt;
    return s;
  }
  std::optional<ExifRational> rational(ExifTag tag) const {
    ExifEntry* e = entry(EXIF_IFD_EXIF, tag, EXIF_FORMAT_RATIONAL, 8);
    if (!e) return std::nullopt;
    ExifRational r = exif_get_rational(e->data, order_);
    // Callers divide without checking, so a zero denominator has to end here.
    if (r.denominator == 0) return std::nullopt;
    return r;
  }
  std::optional<unsigned> shortValue(ExifTag tag) const {
    ExifEntry* e = entry(EXIF_IFD_EXIF, tag, EXIF_FORMAT_SHORT, 2);
    if (!e) return std::nullopt;
    return exif_get_short(e->data, order_);
  }
  ExifEntry* makerNote() const { return entry(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 8); }

 private:
  ExifData* d_;
  ExifByteOrder order_;
};

std::string printf1(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// One second or more is shown in seconds, less as a fraction: 5/2 gives 2.5", and 1/50 is 0.02,
// whose inverse gives 1/50. A zero numerator gives an empty text, which the caller drops.
std::string shutterText(ExifRational r) {
  double seconds = double(r.numerator) / r.denominator;
  if (seconds <= 0) return {};
  if (seconds >= 1) return printf1("%g\"", seconds);
  return printf1("1/%.0f", 1 / seconds);
}

void readMakerNote(const ExifEntry* note, CameraSettings& out) {
  // "KORVID\0\0", then records: tag (2), length (2), value
  ByteCursor c(platform::movie::ByteSpan(note->data, note->size));
  auto magic = c.bytes(8);
  // Six letters are compared; the two bytes after them are consumed unchecked.
  if (!c.ok() || std::string(reinterpret_cast<const char*>(magic.data()), 6) != "KORVID") return;
  while (c.remaining() >= 4) {
    uint16_t tag = c.u16();
    uint16_t len = c.u16();
    auto value = c.bytes(len);
    // A length that runs past the note ends the parse, and records read before it keep their
    // effect.
    if (!c.ok()) return;
    // The value is already consumed, so an unknown tag or unexpected length is simply skipped.
    // Bytes 00 01 00 04 00 10 00 00 set the movie size to 1048576.
    if (tag == 1 && len == 4) {
      out.movieSize = ByteCursor(value).u32();
    } else if (tag == 2 && len > 0) {
      out.texts[RIX_PROP_PRESET].value.assign(reinterpret_cast<const char*>(value.data()), value.size());
    }
  }
}

std::optional<int64_t> parseDate(const std::string& text) {
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2012:06 becomes 112 and 5.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative flag lets mktime decide whether daylight saving time applied on that local date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace

std::optional<CameraSettings> readCameraSettings(const Bytes& jpeg) {
  // The upper limit also keeps the size within the unsigned int that libexif takes.
  if (jpeg.empty() || jpeg.size() > kMaxThumbnail) return std::nullopt;
  std::unique_ptr<ExifData, ExifDeleter> data(
      exif_data_new_from_data(jpeg.data(), static_cast<unsigned int>(jpeg.size())));
  // libexif answers broken input with an empty set rather than nothing.
  if (!data || (data->ifd[EXIF_IFD_0]->count == 0 && data->ifd[EXIF_IFD_EXIF]->count == 0))
    return std::nullopt;
  Reader r(data.get());
  CameraSettings out;
  // Empty texts are never stored, so an identifier found in the map has something to show.
  auto setText = [&](uint32_t id, std::optional<std::string> v, std::string extra = {}) {
    if (v && !v->empty()) out.texts[id] = PropertyText{*v, std::move(extra)};
  };
  setText(RIX_PROP_MODEL, r.text(EXIF_IFD_0, EXIF_TAG_MODEL));
  setText(RIX_PROP_FIRMWARE, r.text(EXIF_IFD_0, EXIF_TAG_SOFTWARE));
  setText(RIX_PROP_LENS, r.text(EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL));
  setText(RIX_PROP_SERIAL, r.text(EXIF_IFD_EXIF, EXIF_TAG_BODY_SERIAL_NUMBER));
  if (auto v = r.rational(EXIF_TAG_EXPOSURE_TIME)) setText(RIX_PROP_SHUTTER, shutterText(*v));
  if (auto v = r.rational(EXIF_TAG_FNUMBER)) {
    // 28/10 becomes "F2.8".
    setText(RIX_PROP_APERTURE, printf1("F%.1f", double(v->numerator) / v->denominator));
  }
  if (auto v = r.rational(EXIF_TAG_FOCAL_LENGTH)) {
    setText(RIX_PROP_FOCAL_LENGTH, printf1("%g", double(v->numerator) / v->denominator), "mm");
  }
  if (auto v = r.shortValue(EXIF_TAG_ISO_SPEED_RATINGS)) setText(RIX_PROP_ISO, std::to_string(*v));
  if (auto v = r.shortValue(EXIF_TAG_WHITE_BALANCE))
    setText(RIX_PROP_WHITE_BALANCE, *v == 1 ? "Manual" : "Auto");
  if (auto d = r.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL)) out.recordingTime = parseDate(*d);
  if (const ExifEntry* note = r.makerNote()) readMakerNote(note, out);
  return out;
}

std::optional<Bytes> embeddedThumbnail(const std::string& moviePath) {
  using namespace platform::movie;
  auto source = openFileSource(moviePath);
  if (!source) return std::nullopt;
  auto top = topLevelAtoms(**source);
  if (!top) return std::nullopt;
  const Atom* moov = findAtom(*top, fourcc("moov"));
  // The atom's size includes its header, so the payload is the difference. Payloads over 64 MiB
  // are refused before anything is read into memory.
  if (!moov || moov->size - moov->headerSize > (64u << 20)) return std::nullopt;
  auto body =
      (*source)->read(moov->offset + moov->headerSize, static_cast<size_t>(moov->size - moov->headerSize));
  if (!body) return std::nullopt;
  auto kids = childAtoms(*body, 0, "'moov'");
  if (!kids) return std::nullopt;
  const Atom* udta = findAtom(*kids, fourcc("udta"));
  if (!udta) return std::nullopt;
  auto data = childAtoms(udta->body, 0, "'udta'");
  if (!data) return std::nullopt;
  const Atom* kvth = findAtom(*data, fourcc("KVTH"));
  if (!kvth || kvth->body.size() > kMaxThumbnail) return std::nullopt;
  // The copy lets the result outlive the 'moov' buffer, which is released on return.
  return Bytes(kvth->body.begin(), kvth->body.end());
}

// Unknown identifiers, RIX_PROP_MOVIE_SIZE among them, give an empty string and never null, so
// callers may build a std::string from the result.
const char* propertyName(uint32_t id) {
  switch (id) {
    case RIX_PROP_MODEL:
      return "Model";
    case RIX_PROP_SHUTTER:
      return "Shutter Speed";
    case RIX_PROP_APERTURE:
      return "Aperture";
    case RIX_PROP_ISO:
      return "ISO Speed";
    case RIX_PROP_LENS:
      return "Lens";
    case RIX_PROP_FOCAL_LENGTH:
      return "Focal Length";
    case RIX_PROP_WHITE_BALANCE:
      return "White Balance";
    case RIX_PROP_SERIAL:
      return "Serial Number";
    case RIX_PROP_PRESET:
      return "Picture Preset";
    case RIX_PROP_FIRMWARE:
      return "Firmware Version";
    default:
      return "";
  }
}

}  // namespace platform::rix
