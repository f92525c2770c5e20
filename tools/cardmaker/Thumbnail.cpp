/*
 * Makes a JPEG that carries camera settings in three stages: ffmpeg draws one frame of a test
 * pattern, libexif turns the settings and the maker note into an EXIF block, and that block is
 * spliced into the picture's bytes. A failure of ffmpeg or of the EXIF writer ends the work with
 * an error and no picture.
 */
#include "tools/cardmaker/Thumbnail.h"

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>

#include "tools/cardmaker/Subprocess.h"

namespace cardmaker {

using platform::Bytes;
using platform::Error;
using platform::Result;

namespace {

constexpr ExifByteOrder kOrder = EXIF_BYTE_ORDER_MOTOROLA;

// Returns an entry whose value the caller fills in. The directory holds its own reference, so the
// two local ones are dropped here and the pointer stays good until the ExifData is released.
ExifEntry* addEntry(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
  ExifMem* mem = exif_mem_new_default();
  ExifEntry* entry = exif_entry_new_mem(mem);
  size_t size = exif_format_get_size(format) * components;
  entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, static_cast<ExifLong>(size)));
  entry->size = static_cast<unsigned int>(size);
  entry->tag = tag;
  entry->components = components;
  entry->format = format;
  exif_content_add_entry(exif->ifd[ifd], entry);
  exif_mem_unref(mem);
  exif_entry_unref(entry);
  return entry;
}

void addText(ExifData* exif, ExifIfd ifd, ExifTag tag, const std::string& text) {
  // EXIF text counts its closing zero byte: "KV-1" takes 5 components.
  ExifEntry* e = addEntry(exif, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1);
  std::memcpy(e->data, text.c_str(), text.size() + 1);
}

void addRational(ExifData* exif, ExifTag tag, uint32_t num, uint32_t den) {
  ExifEntry* e = addEntry(exif, EXIF_IFD_EXIF, tag, EXIF_FORMAT_RATIONAL, 1);
  exif_set_rational(e->data, kOrder, ExifRational{num, den});
}

void addShort(ExifData* exif, ExifTag tag, uint16_t v) {
  ExifEntry* e = addEntry(exif, EXIF_IFD_EXIF, tag, EXIF_FORMAT_SHORT, 1);
  exif_set_short(e->data, kOrder, v);
}

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

Bytes makerNote(const ThumbSpec& spec) {
  Bytes out{'K', 'O', 'R', 'V', 'I', 'D', 0, 0};
  if (spec.movieSize) {
    put16(out, 1);
    put16(out, 4);
    // Highest byte first: a movie of 74565 bytes (0x12345) is written as 00 01 23 45.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(*spec.movieSize >> (8 * i)));
  }
  put16(out, 2);
  // The length precedes the text: "Standard" gives 00 02 00 08 and then its eight letters.
  put16(out, static_cast<uint32_t>(spec.preset.size()));
  out.insert(out.end(), spec.preset.begin(), spec.preset.end());
  return out;
}

Result<Bytes> makeThumbnail(const ThumbSpec& spec) {
  ProcessResult jpeg =
      runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                  "testsrc2=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height),
                  "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2pipe", "-"});
  // The size check also guarantees the two bytes that the splice below cuts off.
  if (jpeg.status != 0 || jpeg.output.size() < 4)
    return Error{"ffmpeg could not make the thumbnail: " + jpeg.errors};

  ExifData* exif = exif_data_new();
  // Set before entries are added, because the helpers store their numbers in kOrder already and
  // the saved block must declare the same order.
  exif_data_set_byte_order(exif, kOrder);
  exif_data_set_data_type(exif, EXIF_DATA_TYPE_COMPRESSED);
  addText(exif, EXIF_IFD_0, EXIF_TAG_MAKE, "Korvid");
  addText(exif, EXIF_IFD_0, EXIF_TAG_MODEL, spec.model);
  addText(exif, EXIF_IFD_0, EXIF_TAG_SOFTWARE, spec.firmware);
  addRational(exif, EXIF_TAG_EXPOSURE_TIME, spec.exposureNum, spec.exposureDen);
  addRational(exif, EXIF_TAG_FNUMBER, spec.fNumberNum, spec.fNumberDen);
  addShort(exif, EXIF_TAG_ISO_SPEED_RATINGS, spec.iso);
  addRational(exif, EXIF_TAG_FOCAL_LENGTH, spec.focalNum, spec.focalDen);
  addShort(exif, EXIF_TAG_WHITE_BALANCE, spec.whiteBalance);
  addText(exif, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL, spec.lens);
  addText(exif, EXIF_IFD_EXIF, EXIF_TAG_BODY_SERIAL_NUMBER, spec.serial);
  addText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, spec.dateTimeOriginal);
  Bytes note = makerNote(spec);
  // The note is built first, since its length is the entry's component count.
  ExifEntry* e = addEntry(exif, EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, note.size());
  std::memcpy(e->data, note.data(), note.size());

  unsigned char* data = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &data, &size);
  exif_data_unref(exif);
  if (!data) return Error{"libexif could not write the EXIF data"};
  // The segment length counts its own two bytes but not the marker: 300 bytes of EXIF give 302,
  // written 01 2E.
  Bytes app1{0xFF, 0xE1, static_cast<uint8_t>((size + 2) >> 8), static_cast<uint8_t>(size + 2)};
  app1.insert(app1.end(), data, data + size);
  std::free(data);

  // The EXIF segment goes right after the start-of-image marker.
  Bytes out(jpeg.output.begin(), jpeg.output.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.output.begin() + 2, jpeg.output.end());
  return out;
}

}  // namespace cardmaker
