#include "platform/movie/MovieWriter.h"

#include "platform/movie/Message.h"

namespace platform::movie {

namespace {

// Opens an atom whose size is patched when it is closed.
class AtomScope {
 public:
  AtomScope(ByteWriter& w, uint32_t type) : w_(w), start_(w.size()) {
    w_.u32(0);
    w_.u32(type);
  }
  ~AtomScope() { w_.patch32(start_, static_cast<uint32_t>(w_.size() - start_)); }
  AtomScope(const AtomScope&) = delete;
  AtomScope& operator=(const AtomScope&) = delete;

 private:
  ByteWriter& w_;
  size_t start_;
};

void matrix(ByteWriter& w) {
  const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t v : m) w.u32(v);
}

void pascal(ByteWriter& w, const std::string& s) {
  w.u8(static_cast<uint8_t>(s.size()));
  w.bytes(ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

void handler(ByteWriter& w, uint32_t type, uint32_t subtype, const std::string& name) {
  AtomScope hdlr(w, fourcc("hdlr"));
  w.u32(0);
  w.u32(type);
  w.u32(subtype);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  pascal(w, name);
}

void mediaHeader(ByteWriter& w, uint32_t kind) {
  if (kind == fourcc("vide")) {
    AtomScope vmhd(w, fourcc("vmhd"));
    w.u32(1);
    w.zeros(8);
  } else if (kind == fourcc("soun")) {
    AtomScope smhd(w, fourcc("smhd"));
    w.zeros(8);
  } else {
    AtomScope gmhd(w, fourcc("gmhd"));
    {
      // version/flags, graphics mode, opcolor (3), balance, reserved
      AtomScope gmin(w, fourcc("gmin"));
      w.u32(0);
      w.u16(0x40);
      w.u16(0x8000);
      w.u16(0x8000);
      w.u16(0x8000);
      w.u16(0);
      w.u16(0);
    }
    if (kind == fourcc("tmcd")) {
      AtomScope tmcd(w, fourcc("tmcd"));
      // version/flags, text font, face, size, reserved, text and background colours, font name
      AtomScope tcmi(w, fourcc("tcmi"));
      w.u32(0);
      w.u16(0);
      w.u16(0);
      w.u16(12);
      w.u16(0);
      w.u16(0xffff);
      w.u16(0xffff);
      w.u16(0xffff);
      w.zeros(6);
      pascal(w, "System");
    }
  }
}

void sampleTable(ByteWriter& w, const Media& m, const std::vector<uint64_t>& offsets,
                 const std::vector<uint32_t>& sizes) {
  AtomScope stbl(w, fourcc("stbl"));
  {
    AtomScope stsd(w, fourcc("stsd"));
    w.u32(0);
    w.u32(m.description ? 1 : 0);
    if (m.description) w.bytes(m.description->raw);
  }
  {
    AtomScope stts(w, fourcc("stts"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(m.samples.timeRuns().size()));
    for (const auto& run : m.samples.timeRuns()) {
      w.u32(run.count);
      w.u32(run.duration);
    }
  }
  if (m.samples.hasDisplayOffsets()) {
    AtomScope ctts(w, fourcc("ctts"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(m.samples.offsetRuns().size()));
    for (const auto& run : m.samples.offsetRuns()) {
      w.u32(run.count);
      w.u32(static_cast<uint32_t>(run.offset));
    }
  }
  if (!m.samples.allSync()) {
    AtomScope stss(w, fourcc("stss"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(m.samples.syncSamples().size()));
    for (uint32_t s : m.samples.syncSamples()) w.u32(s);
  }
  {
    AtomScope stsc(w, fourcc("stsc"));
    w.u32(0);
    w.u32(sizes.empty() ? 0 : 1);
    if (!sizes.empty()) {
      w.u32(1);
      w.u32(1);
      w.u32(1);
    }
  }
  {
    AtomScope stsz(w, fourcc("stsz"));
    w.u32(0);
    w.u32(0);
    w.u32(static_cast<uint32_t>(sizes.size()));
    for (uint32_t s : sizes) w.u32(s);
  }
  bool wide = !offsets.empty() && offsets.back() > 0xffffffffu;
  AtomScope stco(w, wide ? fourcc("co64") : fourcc("stco"));
  w.u32(0);
  w.u32(static_cast<uint32_t>(offsets.size()));
  for (uint64_t o : offsets) wide ? w.u64(o) : w.u32(static_cast<uint32_t>(o));
}

void track(ByteWriter& w, const Movie& movie, const Track& t, const std::vector<uint64_t>& offsets,
           const std::vector<uint32_t>& sizes) {
  const MovieHeader& mh = movie.header;
  AtomScope trak(w, fourcc("trak"));
  {
    AtomScope tkhd(w, fourcc("tkhd"));
    w.u8(0);
    w.u24(t.flags);
    w.u32(static_cast<uint32_t>(mh.creationTime));
    w.u32(static_cast<uint32_t>(mh.modificationTime));
    w.u32(t.id);
    w.u32(0);
    w.u32(static_cast<uint32_t>(t.duration));
    w.zeros(8);
    w.u16(0);
    w.u16(0);
    w.u16(t.kind() == fourcc("soun") ? 0x0100 : 0);
    w.u16(0);
    matrix(w);
    w.fixed16(t.width);
    w.fixed16(t.height);
  }
  if (!t.references.empty()) {
    AtomScope tref(w, fourcc("tref"));
    for (const TrackReference& r : t.references) {
      AtomScope ref(w, r.type);
      for (uint32_t id : r.trackIDs) w.u32(id);
    }
  }
  if (!t.edits.empty()) {
    AtomScope edts(w, fourcc("edts"));
    AtomScope elst(w, fourcc("elst"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(t.edits.size()));
    for (const Edit& e : t.edits) {
      w.u32(static_cast<uint32_t>(e.trackDuration));
      w.u32(static_cast<uint32_t>(static_cast<int32_t>(e.mediaTime)));
      w.fixed16(e.rate);
    }
  }
  AtomScope mdia(w, fourcc("mdia"));
  {
    AtomScope mdhd(w, fourcc("mdhd"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(mh.creationTime));
    w.u32(static_cast<uint32_t>(mh.modificationTime));
    w.u32(t.media.timeScale);
    w.u32(static_cast<uint32_t>(t.media.duration));
    w.u16(t.media.language);
    w.u16(0);
  }
  handler(w, fourcc("mhlr"), t.media.handlerType,
          t.kind() == fourcc("tmcd") ? "TimeCodeHandler" : "MediaHandler");
  AtomScope minf(w, fourcc("minf"));
  mediaHeader(w, t.kind());
  handler(w, fourcc("dhlr"), fourcc("alis"), "DataHandler");
  {
    AtomScope dinf(w, fourcc("dinf"));
    AtomScope dref(w, fourcc("dref"));
    w.u32(0);
    w.u32(1);
    AtomScope alis(w, fourcc("alis"));
    w.u32(1);  // flags: the data is in this file
  }
  sampleTable(w, t.media, offsets, sizes);
}

}  // namespace

Result<Bytes> serializeMovie(const Movie& movie) {
  ByteWriter w;
  {
    AtomScope ftyp(w, fourcc("ftyp"));
    w.u32(fourcc("qt  "));
    w.u32(0x20050300);
    w.u32(fourcc("qt  "));
  }
  std::vector<std::vector<uint64_t>> offsets(movie.tracks.size());
  std::vector<std::vector<uint32_t>> sizes(movie.tracks.size());
  size_t mdatStart = w.size();
  w.u32(0);
  w.u32(fourcc("mdat"));
  for (size_t i = 0; i < movie.tracks.size(); ++i) {
    const Media& m = movie.tracks[i].media;
    for (uint32_t s = 1; s <= m.sampleCount(); ++s) {
      auto bytes = m.sampleBytes(s);
      if (!bytes) return Error{message("track %u: %s", movie.tracks[i].id, bytes.error().c_str())};
      offsets[i].push_back(w.size());
      sizes[i].push_back(static_cast<uint32_t>(bytes->size()));
      w.bytes(*bytes);
    }
  }
  if (w.size() - mdatStart > 0xffffffffu) return Error{"the movie's samples exceed 4 GiB"};
  w.patch32(mdatStart, static_cast<uint32_t>(w.size() - mdatStart));
  {
    AtomScope moov(w, fourcc("moov"));
    const MovieHeader& h = movie.header;
    {
      AtomScope mvhd(w, fourcc("mvhd"));
      w.u32(0);
      w.u32(static_cast<uint32_t>(h.creationTime));
      w.u32(static_cast<uint32_t>(h.modificationTime));
      w.u32(h.timeScale);
      w.u32(static_cast<uint32_t>(h.duration));
      w.u32(0x10000);
      w.u16(0x0100);
      w.zeros(10);
      matrix(w);
      w.zeros(24);
      w.u32(h.nextTrackID);
    }
    for (size_t i = 0; i < movie.tracks.size(); ++i) track(w, movie, movie.tracks[i], offsets[i], sizes[i]);
  }
  return w.take();
}

Status writeMovieFile(const std::string& path, const Movie& movie) {
  auto bytes = serializeMovie(movie);
  if (!bytes) return Error{bytes.error()};
  return writeFileAtomically(path, *bytes);
}

}  // namespace platform::movie
