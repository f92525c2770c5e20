/*
 * Builds a Movie from the 'moov' atom of a source and answers questions about its tracks, times
 * and size. The 'moov' payload is loaded whole and parsed downwards, from movie to track to media
 * to sample table, while the sample data stays in the source, which the parsed media share. An
 * error in a required part ends the parse and is handed up to the caller. A movie can afterwards
 * be given a timecode track whose data lies in memory.
 */
#include "platform/movie/Movie.h"

#include <algorithm>

#include "platform/movie/Message.h"

namespace platform::movie {

namespace {

// The movie atom is read whole; beyond this it is refused rather than
// allocated (an hour of 60 fps video needs a few MiB).
constexpr uint64_t kMaxMovieAtom = 256u << 20;

// Containers nest to a fixed depth here; one deeper than that is a broken
// file, never a reason to recurse.
Result<std::vector<Atom>> children(const Atom& parent) {
  // Passing the payload's position as origin keeps the children's offsets counted from the start
  // of the file. The parent's body must be loaded: an atom fresh from topLevelAtoms has an empty
  // one and would yield no children.
  return childAtoms(parent.body, parent.offset + parent.headerSize, fourccText(parent.type));
}

// version (1), flags (3), then creation and modification times, time scale
// and duration: 32-bit fields in version 0, 64-bit times and duration in 1.
Result<MovieHeader> parseMvhd(const Atom& a) {
  // Fields are read without a test after each one; the single ok() check at the end covers them.
  // Version 0 needs 100 payload bytes and version 1 needs 112.
  ByteCursor c(a.body);
  uint8_t version = c.u8();
  c.skip(3);
  MovieHeader h;
  if (version == 1) {
    h.creationTime = c.u64();
    h.modificationTime = c.u64();
    h.timeScale = c.u32();
    h.duration = c.u64();
  } else {
    h.creationTime = c.u32();
    h.modificationTime = c.u32();
    h.timeScale = c.u32();
    h.duration = c.u32();
  }
  // rate (4), volume (2), reserved (10), matrix (36), preview time and
  // duration (8), poster time (4), selection time and duration and current
  // time (12), next track id (4)
  c.skip(4 + 2 + 10 + 36 + 8);
  h.posterTime = c.u32();
  c.skip(12);
  h.nextTrackID = c.u32();
  if (!c.ok())
    return Error{message("'mvhd' of %llu bytes is too short for version %u", ull(a.size), version)};
  // The scale is a divisor when times are converted, so a parsed header is not allowed to hold 0.
  if (h.timeScale == 0) return Error{"'mvhd' gives the time scale 0"};
  return h;
}

// Fills `t` in place, so after a failure it is half set and the caller drops it. The id read here
// also names the track in later error messages.
Status parseTkhd(const Atom& a, Track& t) {
  ByteCursor c(a.body);
  uint8_t version = c.u8();
  t.flags = c.u24();
  // Skips the creation and modification times, which are 8 bytes each in version 1 and 4
  // otherwise.
  c.skip(version == 1 ? 16 : 8);
  t.id = c.u32();
  c.skip(4);
  t.duration = version == 1 ? c.u64() : c.u32();
  // reserved (8), layer (2), alternate group (2), volume (2), reserved (2),
  // matrix (36), width and height (16.16)
  c.skip(8 + 2 + 2 + 2 + 2 + 36);
  // 16.16 fixed point: 0x07800000 / 65536 gives 1920.
  t.width = static_cast<uint32_t>(c.u32()) / 65536.0;
  t.height = static_cast<uint32_t>(c.u32()) / 65536.0;
  if (!c.ok())
    return Error{message("'tkhd' of %llu bytes is too short for version %u", ull(a.size), version)};
  return Ok{};
}

Status parseElst(const Atom& a, Track& t) {
  ByteCursor c(a.body);
  uint8_t version = c.u8();
  c.skip(3);
  uint32_t count = c.u32();
  size_t entry = version == 1 ? 20 : 12;
  // Dividing the remaining bytes avoids an overflowing product and stops a huge count before the
  // loop. With 30 bytes left in version 0, 30 / 12 allows 2 edits and refuses 3; surplus bytes are
  // ignored.
  if (!c.ok() || count > c.remaining() / entry) {
    return Error{message("'elst' claims %u edits but holds %zu bytes", count, c.remaining())};
  }
  for (uint32_t i = 0; i < count; ++i) {
    Edit e;
    if (version == 1) {
      e.trackDuration = c.u64();
      e.mediaTime = static_cast<int64_t>(c.u64());
    } else {
      e.trackDuration = c.u32();
      // The signed read keeps 0xFFFFFFFF as -1, the mark of an empty edit that mediaTimeAt tests
      // for.
      e.mediaTime = c.s32();
    }
    e.rate = c.fixed16();
    t.edits.push_back(e);
  }
  return Ok{};
}

// Expects t.id to be set already, since the errors here name the track by it.
Status parseMedia(const Atom& mdia, Track& t, const std::shared_ptr<DataSource>& data) {
  auto atoms = children(mdia);
  if (!atoms) return atoms.failure();
  Media& m = t.media;
  m.data = data;
  const Atom* mdhd = findAtom(*atoms, fourcc("mdhd"));
  if (!mdhd) return Error{message("track %u has no 'mdhd'", t.id)};
  {
    ByteCursor c(mdhd->body);
    uint8_t version = c.u8();
    c.skip(3);
    c.skip(version == 1 ? 16 : 8);
    m.timeScale = c.u32();
    m.duration = version == 1 ? c.u64() : c.u32();
    m.language = c.u16();
    if (!c.ok()) return Error{message("'mdhd' of track %u is too short", t.id)};
    if (m.timeScale == 0) return Error{message("track %u gives its media the time scale 0", t.id)};
  }
  // 'hdlr' is optional, and without it handlerType stays 0. It has to be read before 'stsd',
  // because the description is parsed according to this type.
  if (const Atom* hdlr = findAtom(*atoms, fourcc("hdlr"))) {
    // version/flags (4), component type (4), component subtype (4)
    ByteCursor c(hdlr->body);
    c.skip(8);
    m.handlerType = c.u32();
  }
  const Atom* minf = findAtom(*atoms, fourcc("minf"));
  if (!minf) return Error{message("track %u has no 'minf'", t.id)};
  auto minfAtoms = children(*minf);
  if (!minfAtoms) return minfAtoms.failure();
  const Atom* stbl = findAtom(*minfAtoms, fourcc("stbl"));
  if (!stbl) return Error{message("track %u has no 'stbl'", t.id)};
  auto stblAtoms = children(*stbl);
  if (!stblAtoms) return stblAtoms.failure();
  // The size of the source goes in with the atoms, or 0 when there is no source.
  auto table = SampleTable::parse(*stblAtoms, data ? data->size() : 0);
  if (!table) return Error{message("track %u: %s", t.id, table.error().c_str())};
  m.samples = std::move(table.value());
  if (const Atom* stsd = findAtom(*stblAtoms, fourcc("stsd"))) {
    // A description that cannot be parsed does not fail the track. It is left empty: sampleBytes
    // still works, while soundFrames and timecodeAtTime return errors.
    auto d = parseFirstSampleDescription(stsd->body, m.handlerType);
    if (d) m.description = std::move(d.value());
  }
  return Ok{};
}

Result<Track> parseTrack(const Atom& trak, const std::shared_ptr<DataSource>& data) {
  auto atoms = children(trak);
  if (!atoms) return atoms.failure();
  Track t;
  const Atom* tkhd = findAtom(*atoms, fourcc("tkhd"));
  if (!tkhd) return Error{message("'trak' at offset %llu has no 'tkhd'", ull(trak.offset))};
  // The header comes first because the steps below report errors by track id.
  if (auto s = parseTkhd(*tkhd, t); !s) return s.failure();
  if (const Atom* tref = findAtom(*atoms, fourcc("tref"))) {
    auto refs = children(*tref);
    if (!refs) return refs.failure();
    // Inside 'tref' the atom's type is the kind of reference and its payload a plain list of
    // 32-bit track ids. One to three stray bytes at the end are dropped.
    for (const Atom& r : *refs) {
      TrackReference ref{r.type, {}};
      ByteCursor c(r.body);
      while (c.remaining() >= 4) ref.trackIDs.push_back(c.u32());
      t.references.push_back(std::move(ref));
    }
  }
  if (const Atom* edts = findAtom(*atoms, fourcc("edts"))) {
    auto e = children(*edts);
    if (!e) return e.failure();
    // An 'edts' without 'elst' leaves the edit list empty, which mediaTimeAt treats as a direct
    // mapping of movie time to media time.
    if (const Atom* elst = findAtom(*e, fourcc("elst"))) {
      if (auto s = parseElst(*elst, t); !s) return s.failure();
    }
  }
  const Atom* mdia = findAtom(*atoms, fourcc("mdia"));
  if (!mdia) return Error{message("track %u has no 'mdia'", t.id)};
  if (auto s = parseMedia(*mdia, t, data); !s) return s.failure();
  return t;
}

}  // namespace

Result<Movie> Movie::open(const std::string& path) {
  auto source = openFileSource(path);
  if (!source) return source.failure();
  return fromSource(source.value());
}

Result<Movie> Movie::fromSource(std::shared_ptr<DataSource> source) {
  auto top = topLevelAtoms(*source);
  if (!top) return top.failure();
  const Atom* moov = findAtom(*top, fourcc("moov"));
  if (!moov) return Error{"the file has no 'moov' atom"};
  // Cannot wrap, because the header reader refuses a size smaller than the header.
  uint64_t bodySize = moov->size - moov->headerSize;
  if (bodySize > kMaxMovieAtom) {
    return Error{
        message("'moov' of %llu bytes exceeds the limit of %llu", ull(moov->size), ull(kMaxMovieAtom))};
  }
  auto body = source->read(moov->offset + moov->headerSize, static_cast<size_t>(bodySize));
  if (!body) return body.failure();
  // The atom found has no body yet. The copy keeps its offset and header size, and its new body
  // views the local buffer, which has to live until the tracks are parsed.
  Atom whole = *moov;
  whole.body = ByteSpan(body->data(), body->size());
  auto atoms = children(whole);
  if (!atoms) return atoms.failure();

  Movie movie;
  const Atom* mvhd = findAtom(*atoms, fourcc("mvhd"));
  if (!mvhd) return Error{"'moov' has no 'mvhd'"};
  auto header = parseMvhd(*mvhd);
  if (!header) return header.failure();
  movie.header = header.value();
  for (const Atom& a : *atoms) {
    // Other children are passed over, but one bad 'trak' makes the whole open fail.
    if (a.type != fourcc("trak")) continue;
    auto track = parseTrack(a, source);
    if (!track) return track.failure();
    movie.tracks.push_back(std::move(track.value()));
  }
  return movie;
}

// The pointer refers into `tracks`, so adding a track can invalidate it.
Track* Movie::firstTrack(uint32_t kind) {
  for (Track& t : tracks) {
    if (t.kind() == kind) return &t;
  }
  return nullptr;
}

// The other overload only searches, so casting const away modifies nothing, and the result becomes
// const again.
const Track* Movie::firstTrack(uint32_t kind) const { return const_cast<Movie*>(this)->firstTrack(kind); }

std::optional<int64_t> Movie::mediaTimeAt(const Track& track, int64_t movieTime) const {
  const int64_t mediaScale = track.media.timeScale;
  const int64_t movieScale = header.timeScale ? header.timeScale : 1;
  if (movieTime < 0) return std::nullopt;
  // Without edits the time is just rescaled, with no upper limit: 300 at movie scale 600 becomes
  // 12000 at media scale 24000.
  if (track.edits.empty()) return movieTime * mediaScale / movieScale;
  int64_t start = 0;
  for (const Edit& e : track.edits) {
    int64_t end = start + static_cast<int64_t>(e.trackDuration);
    // `end` is exclusive, so a time on the border belongs to the next edit.
    if (movieTime < end) {
      if (e.mediaTime < 0) return std::nullopt;
      // The rate is applied first and cut to whole movie units, then scaled. After an empty edit
      // of 100, movie time 250 in an edit with media time 2000 and rate 1 gives 2000 + 150 * 2400
      // / 600 = 2600.
      return e.mediaTime + static_cast<int64_t>((movieTime - start) * e.rate) * mediaScale / movieScale;
    }
    start = end;
  }
  return std::nullopt;
}

// Width and height are maximised separately: 1920x800 and 1440x1080 give 1920x1080, the size of
// neither track. No tracks give 0x0.
std::pair<double, double> Movie::boxSize() const {
  double w = 0, h = 0;
  for (const Track& t : tracks) {
    w = std::max(w, t.width);
    h = std::max(h, t.height);
  }
  return {w, h};
}

uint32_t Movie::addTimecodeTrack(const TimecodeDefinition& def, uint32_t timeScale,
                                 const TimecodeRecord& start, uint32_t duration, uint32_t dataFormat,
                                 const std::string& sourceName) {
  Track t;
  uint32_t id = header.nextTrackID;
  // The stored next id may be stale. With nextTrackID 2 and tracks 1, 2 and 5, the new id is 6.
  for (const Track& other : tracks) id = std::max(id, other.id + 1);
  t.id = id;
  header.nextTrackID = id + 1;
  auto [w, h] = boxSize();
  t.width = w;
  t.height = h;
  // Converts media units to movie units: 48000 at 24000 in a movie of scale 600 is 1200. The
  // single edit below then shows the media from its start for that long.
  t.duration = timeScale ? static_cast<uint64_t>(duration) * header.timeScale / timeScale : 0;
  t.edits.push_back(Edit{t.duration, 0, 1.0});
  Media& m = t.media;
  m.handlerType = fourcc("tmcd");
  m.timeScale = timeScale;
  m.duration = duration;
  Bytes entry = makeTimecodeDescription(dataFormat, def, sourceName);
  // Wraps the entry in the payload of an 'stsd' (version and flags, a count of 1) so that the
  // parser used for files can read it.
  ByteWriter stsd;
  stsd.u32(0);
  stsd.u32(1);
  stsd.bytes(entry);
  auto parsed = parseFirstSampleDescription(stsd.buffer(), m.handlerType);
  if (parsed) m.description = std::move(parsed.value());
  ByteWriter sample;
  // Four big-endian bytes, which timecodeAtTime reads back as its 32-bit counter. The table below
  // describes them as one 4-byte sample at offset 0 of the in-memory data.
  sample.u32(static_cast<uint32_t>(timecodeToFrameNumber(def, start)));
  m.samples = SampleTable::oneChunkPerSample({4}, {duration}, {0});
  m.data = memorySource(sample.take());
  header.duration = std::max(header.duration, t.duration);
  // May move the existing tracks in memory, so earlier results of firstTrack are no longer valid.
  // No other track gets a reference to the new one here.
  tracks.push_back(std::move(t));
  return id;
}

}  // namespace platform::movie
