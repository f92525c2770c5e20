/*
 * Reads the size, colour, pixel aspect and field order of the delivered pictures out of a raw
 * image description, and repacks the atoms that still apply to them. A description whose atoms do
 * not parse still yields its width and height, with the defaults for the rest.
 */
#include "peers/tavlo-host/DeliveredPicture.h"

#include "platform/movie/Atom.h"
#include "platform/movie/ByteCursor.h"

using namespace platform::movie;

namespace tavlo_host {

namespace {

// Big-endian, up to four bytes: 07 80 gives 0x0780, or 1920.
uint32_t be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

std::optional<DeliveredPicture> parseDeliveredPicture(const void* imageDescription) {
  if (!imageDescription) return std::nullopt;
  const auto* d = static_cast<const uint8_t*>(imageDescription);
  const uint32_t size = be(d, 4);
  if (size < 86) return std::nullopt;
  DeliveredPicture p;
  p.width = static_cast<uint16_t>(be(d + 32, 2));
  p.height = static_cast<uint16_t>(be(d + 34, 2));
  if (!p.width || !p.height) return std::nullopt;
  auto atoms = childAtoms(ByteSpan(d + 86, size - 86), 86, "the image description");
  if (!atoms) return p;
  ByteWriter kept;
  for (const Atom& a : *atoms) {
    // The source's codec configuration ('avcC' and the like) does not
    // describe the delivered pictures; the picture's geometry and colour do.
    if (a.type != fourcc("colr") && a.type != fourcc("pasp") && a.type != fourcc("clap") &&
        a.type != fourcc("fiel"))
      continue;
    // The atom's size counts its own 8-byte header, so a 10-byte body is written with size 18.
    kept.u32(static_cast<uint32_t>(8 + a.body.size()));
    kept.u32(a.type);
    kept.bytes(a.body);
    if (a.type == fourcc("colr") && a.body.size() >= 10) {
      ByteCursor c(a.body);
      NclcColor color;
      color.type = c.u32();
      color.primaries = c.u16();
      color.transferFunction = c.u16();
      color.matrix = c.u16();
      if (color.type == fourcc("nclc") || color.type == fourcc("nclx")) p.color = color;
    } else if (a.type == fourcc("pasp") && a.body.size() >= 8) {
      ByteCursor c(a.body);
      const uint32_t h = c.u32(), v = c.u32();
      // A zero on either side would make the ratio meaningless, so the 1:1 default stays.
      if (h && v) {
        p.aspectH = h;
        p.aspectV = v;
      }
    } else if (a.type == fourcc("fiel") && a.body.size() >= 2) {
      p.fields = a.body[0];
      p.fieldOrder = a.body[1];
    }
  }
  p.extensions = kept.take();
  return p;
}

}  // namespace tavlo_host
