/*
 * Edits a movie held in memory by finding atoms in its tree and changing the bytes at their
 * absolute offsets. An edit that inserts bytes first enlarges the size field of each atom around
 * the insertion point, while the timecode edits overwrite fields of fixed width and move nothing.
 * Offsets and spans taken from a parse hold only until the next insertion, so each public edit
 * walks the tree afresh. A failed edit may leave the movie partly changed, so its caller should
 * drop the bytes.
 */
#include "tools/cardmaker/AtomEdit.h"

#include <vector>

#include "platform/movie/Atom.h"
#include "platform/movie/ByteCursor.h"
#include "platform/movie/Movie.h"

namespace cardmaker {

using platform::Error;
using platform::Ok;
using platform::Result;
using platform::Status;
using namespace platform::movie;

namespace {

// The skip steps over fields that stand before the children. Adding it to the base keeps child
// offsets absolute: for an atom at 1000 with an 8-byte header and a skip of 8, the first child is
// at 1016.
Result<std::vector<Atom>> childrenOf(const Atom& a, size_t skip = 0) {
  if (a.body.size() < skip) return Error{"atom too short"};
  return childAtoms(a.body.subspan(skip), a.offset + a.headerSize + skip, fourccText(a.type));
}

// The chain moov, trak, mdia, minf, stbl, stsd, first entry of the first
// track of a kind.
Result<std::vector<Atom>> sampleEntryChain(const Bytes& movie, uint32_t kind) {
  auto top = childAtoms(movie, 0, "the file");
  if (!top) return top.failure();
  const Atom* moov = findAtom(*top, fourcc("moov"));
  if (!moov) return Error{"no 'moov'"};
  // Sample tables hold absolute file positions. Growing 'moov' would shift any media data behind
  // it and leave those positions pointing at the wrong bytes.
  for (const Atom& a : *top) {
    if (a.type == fourcc("mdat") && a.offset > moov->offset) return Error{"'moov' precedes 'mdat'"};
  }
  auto traks = childrenOf(*moov);
  if (!traks) return traks.failure();
  for (const Atom& trak : *traks) {
    if (trak.type != fourcc("trak")) continue;
    // The order of the chain is relied on elsewhere: 0 moov, 1 trak, 2 mdia, 3 minf, 4 stbl, 5
    // stsd, 6 the sample entry.
    std::vector<Atom> chain{*moov, trak};
    const uint32_t path[] = {fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("stsd")};
    bool found = true;
    for (uint32_t type : path) {
      auto kids = childrenOf(chain.back());
      const Atom* next = kids ? findAtom(*kids, type) : nullptr;
      if (!next) {
        found = false;
        break;
      }
      // The handler is a sibling of 'minf', so the track's kind is checked at this step, while the
      // children of 'mdia' are at hand.
      if (type == fourcc("minf")) {
        const Atom* hdlr = findAtom(*kids, fourcc("hdlr"));
        if (!hdlr || hdlr->body.size() < 12) {
          found = false;
          break;
        }
        ByteCursor c(hdlr->body);
        // Version, flags and one more field take 8 bytes, and the kind is the next four, hence the
        // minimum of 12 above.
        c.skip(8);
        if (c.u32() != kind) {
          found = false;
          break;
        }
      }
      chain.push_back(*next);
    }
    // A track of another kind, or one lacking an atom of the path, is passed over and the next one
    // tried.
    if (!found) continue;
    // The entries of 'stsd' come after its version, flags and entry count.
    auto entries = childrenOf(chain.back(), 8);
    if (!entries || entries->empty()) return Error{"empty 'stsd'"};
    chain.push_back(entries->front());
    return chain;
  }
  return Error{"no track of that kind"};
}

// Adds the same amount to every atom given, which must all enclose the insertion point. The size
// is written big-endian in an atom's first four bytes: 600 grown by 40 becomes 00 00 02 80.
void grow(Bytes& movie, const std::vector<Atom>& chain, uint32_t by) {
  for (const Atom& a : chain) {
    uint32_t size = static_cast<uint32_t>(a.size + by);
    for (int i = 0; i < 4; ++i) movie[a.offset + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
}

}  // namespace

// The size counts the 8-byte header too, so a payload of 4 bytes makes an atom of 12.
Bytes makeAtom(uint32_t type, const Bytes& payload) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(payload.size() + 8));
  w.u32(type);
  w.bytes(payload);
  return w.take();
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Inserts at the end of the sample entry, making the atom its last extension. All seven atoms of
// the chain grow, the entry included.
Status appendToVideoSampleEntry(Bytes& movie, const Bytes& atom) {
  auto chain = sampleEntryChain(movie, fourcc("vide"));
  if (!chain) return chain.failure();
  const Atom& entry = chain->back();
  // The chain's spans point into movie: take what we need before inserting.
  uint64_t at = entry.offset + entry.size;
  std::vector<Atom> copy = *chain;
  grow(movie, copy, static_cast<uint32_t>(atom.size()));
  movie.insert(movie.begin() + static_cast<ptrdiff_t>(at), atom.begin(), atom.end());
  return Ok{};
}

Status prependToUserData(Bytes& movie, const Bytes& atoms) {
  auto top = childAtoms(movie, 0, "the file");
  if (!top) return top.failure();
  const Atom* moov = findAtom(*top, fourcc("moov"));
  if (!moov) return Error{"no 'moov'"};
  Atom moovCopy = *moov;
  auto kids = childrenOf(moovCopy);
  if (!kids) return kids.failure();
  if (const Atom* udta = findAtom(*kids, fourcc("udta"))) {
    std::vector<Atom> chain{moovCopy, *udta};
    // Right behind the header of 'udta', so the new atoms come before those already there.
    uint64_t at = udta->offset + udta->headerSize;
    grow(movie, chain, static_cast<uint32_t>(atoms.size()));
    movie.insert(movie.begin() + static_cast<ptrdiff_t>(at), atoms.begin(), atoms.end());
    return Ok{};
  }
  Bytes udta = makeAtom(fourcc("udta"), atoms);
  uint64_t at = moovCopy.offset + moovCopy.size;
  // With no 'udta' yet, 'moov' grows by the new atom's header as well: 100 bytes of atoms add 108.
  grow(movie, {moovCopy}, static_cast<uint32_t>(udta.size()));
  movie.insert(movie.begin() + static_cast<ptrdiff_t>(at), udta.begin(), udta.end());
  return Ok{};
}

Status patchTimecode(Bytes& movie, const TimecodeDefinition& def, uint32_t frameNumber) {
  auto chain = sampleEntryChain(movie, fourcc("tmcd"));
  if (!chain) return chain.failure();
  // entry: size, format, reserved (6), data reference (2), reserved (4),
  // flags (4), time scale (4), frame duration (4), frames per second (1)
  uint64_t e = chain->back().offset;
  auto put32 = [&](uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) movie[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // The offsets count from the start of the entry: 4 + 4 + 6 + 2 + 4 puts the flags at 20.
  put32(e + 20, def.flags);
  put32(e + 24, static_cast<uint32_t>(def.timeScale));
  put32(e + 28, static_cast<uint32_t>(def.frameDuration));
  movie[e + 32] = def.numFrames;
  // The sample lies in the media data, outside the chain, so the movie is parsed to find its place
  // through the sample tables.
  auto parsed = Movie::fromSource(memorySource(movie));
  if (!parsed) return parsed.failure();
  const Track* tc = parsed->firstTrack(fourcc("tmcd"));
  auto loc = tc ? tc->media.samples.location(1) : std::nullopt;
  if (!loc || loc->size < 4) return Error{"the timecode track has no sample"};
  put32(loc->offset, frameNumber);
  return Ok{};
}

}  // namespace cardmaker

namespace cardmaker {

// Changes the time scale and duration in 'mdhd' and the sample durations in 'stts', all in place.
Status rescaleTimecodeMedia(Bytes& movie, uint32_t timeScale) {
  auto chain = sampleEntryChain(movie, fourcc("tmcd"));
  if (!chain) return chain.failure();
  auto get32 = [&](uint64_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | movie[at + i];
    return v;
  };
  auto put32 = [&](uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) movie[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  const Atom& mdia = (*chain)[2];
  const Atom& stbl = (*chain)[4];
  auto mdiaKids = childrenOf(mdia);
  const Atom* mdhd = mdiaKids ? findAtom(*mdiaKids, fourcc("mdhd")) : nullptr;
  auto stblKids = childrenOf(stbl);
  const Atom* stts = stblKids ? findAtom(*stblKids, fourcc("stts")) : nullptr;
  // Version 1 of 'mdhd' has 64-bit times, which would move the fields. In version 0 the time scale
  // is at 12 and the duration at 16.
  if (!mdhd || !stts || mdhd->body.size() < 24 || mdhd->body[0] != 0)
    return Error{"no version 0 'mdhd' and 'stts'"};
  const uint64_t header = mdhd->offset + mdhd->headerSize;
  // Read before it is overwritten, because each rescaling below divides by it.
  const uint32_t old = get32(header + 12);
  if (old == 0) return Error{"the timecode media has no time scale"};
  auto rescale = [&](uint64_t at) {
    // Multiplied in 64 bits so that the product cannot overflow, then rounded down: 1001 at scale
    // 30000 becomes 20 at scale 600.
    put32(at, static_cast<uint32_t>(static_cast<uint64_t>(get32(at)) * timeScale / old));
  };
  put32(header + 12, timeScale);
  rescale(header + 16);
  const uint64_t table = stts->offset + stts->headerSize;
  const uint32_t count = get32(table + 4);
  if (stts->body.size() < 8 + uint64_t(count) * 8) return Error{"short 'stts'"};
  // An entry is a sample count followed by a duration, 4 bytes each; the last 4 selects the
  // duration and leaves the count alone.
  for (uint32_t i = 0; i < count; ++i) rescale(table + 8 + uint64_t(i) * 8 + 4);
  return Ok{};
}

}  // namespace cardmaker
