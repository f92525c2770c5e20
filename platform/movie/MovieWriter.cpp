/*
 * Writes QuickTime movies in two ways: serializeMovie builds one in memory from an existing Movie,
 * and MovieFileWriter streams chunks into a temporary file. Both put the sample data before the
 * movie atom, so chunk offsets are known by the time the tables are written, and both describe a
 * track by a TrackLayout that the shared atom functions turn into tables. The streaming writer
 * goes through create, addTrack, appendChunk and finish in that order. Until finish has renamed
 * the file, dropping the writer removes it.
 */
#include "platform/movie/MovieWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/movie/Message.h"

namespace platform::movie {

namespace {

// Opens an atom whose size is patched when it is closed.
class AtomScope {
 public:
  // Writes a zero size and the type; the destructor fills in the size. Scopes in a block close in
  // reverse order, so a parent's size is taken after its children are complete.
  AtomScope(ByteWriter& w, uint32_t type) : w_(w), start_(w.size()) {
    w_.u32(0);
    w_.u32(type);
  }
  // The size counts the 8 header bytes: an atom begun at 100 with the writer now at 132 gets 32.
  ~AtomScope() { w_.patch32(start_, static_cast<uint32_t>(w_.size() - start_)); }
  // A copy would patch the size a second time, at a later and wrong length.
  AtomScope(const AtomScope&) = delete;
  AtomScope& operator=(const AtomScope&) = delete;

 private:
  ByteWriter& w_;
  // An index rather than a pointer, because the buffer may move as it grows.
  size_t start_;
};

// The identity matrix. The first two columns are 16.16 numbers and the last is 2.30, so both
// 0x10000 and 0x40000000 stand for 1.0.
void matrix(ByteWriter& w) {
  const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t v : m) w.u32(v);
}

// The length has one byte, so `s` may hold at most 255 characters. "System" takes 7 bytes.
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

// Picks the header atom by media kind: 'vmhd' for video, 'smhd' for sound and the generic 'gmhd'
// for the rest, with a timecode part nested inside it when the kind is 'tmcd'.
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

// Where a track's samples lie and how long each lasts, as 'stbl' states it.
struct TrackLayout {
  std::vector<SampleTable::TimeRun> times;
  std::vector<SampleTable::OffsetRun> displayOffsets;
  std::optional<std::vector<uint32_t>> syncSamples;  // nothing: every sample is a sync sample
  // Counted from the start of the file and ascending, since chunks are recorded as they are
  // written. The choice between 'stco' and 'co64' relies on that order.
  std::vector<uint64_t> chunkOffsets;
  std::vector<uint32_t> samplesPerChunk;  // one entry per chunk
  std::vector<uint32_t> sizes;            // per sample; empty with a constant size
  // Counts only while `sizes` is empty.
  uint32_t constantSize = 0;
  // Kept apart because `sizes` says nothing about the number when the size is constant.
  uint32_t sampleCount = 0;
};

// The layout of an in-memory media written one sample per chunk.
TrackLayout oneChunkPerSample(const Media& m, std::vector<uint64_t> offsets, std::vector<uint32_t> sizes) {
  TrackLayout l;
  // Timing, display offsets and sync samples are taken over from the media's own table. Just the
  // placement is new: one chunk per sample, with `offsets` and `sizes` of equal length.
  l.times = m.samples.timeRuns();
  if (m.samples.hasDisplayOffsets()) l.displayOffsets = m.samples.offsetRuns();
  if (!m.samples.allSync()) l.syncSamples = m.samples.syncSamples();
  // Both counts are taken before the moves below empty the vectors.
  l.sampleCount = static_cast<uint32_t>(sizes.size());
  l.samplesPerChunk.assign(offsets.size(), 1);
  l.chunkOffsets = std::move(offsets);
  l.sizes = std::move(sizes);
  return l;
}

void sampleTable(ByteWriter& w, const Media& m, const TrackLayout& l) {
  AtomScope stbl(w, fourcc("stbl"));
  {
    AtomScope stsd(w, fourcc("stsd"));
    w.u32(0);
    // Without a description the table is still written, with a count of 0.
    w.u32(m.description ? 1 : 0);
    if (m.description) w.bytes(m.description->raw);
  }
  {
    AtomScope stts(w, fourcc("stts"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(l.times.size()));
    for (const auto& run : l.times) {
      w.u32(run.count);
      w.u32(run.duration);
    }
  }
  // The table is left out when no sample has a display offset.
  if (!l.displayOffsets.empty()) {
    AtomScope ctts(w, fourcc("ctts"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(l.displayOffsets.size()));
    for (const auto& run : l.displayOffsets) {
      w.u32(run.count);
      // A negative offset keeps its two's complement bits: -100 is written as 0xFFFFFF9C.
      w.u32(static_cast<uint32_t>(run.offset));
    }
  }
  // Tests that the list exists, not that it has entries. An existing empty list writes an 'stss'
  // of 0 entries, whereas no 'stss' means that all samples are sync samples.
  if (l.syncSamples) {
    AtomScope stss(w, fourcc("stss"));
    w.u32(0);
    w.u32(static_cast<uint32_t>(l.syncSamples->size()));
    for (uint32_t s : *l.syncSamples) w.u32(s);
  }
  {
    // Runs of chunks with the same sample count, each entry naming its first chunk.
    AtomScope stsc(w, fourcc("stsc"));
    w.u32(0);
    // The number of runs is known only after the loop, so its place is remembered and patched.
    const size_t countAt = w.size();
    w.u32(0);
    uint32_t runs = 0;
    for (size_t i = 0; i < l.samplesPerChunk.size(); ++i) {
      // Samples per chunk of 10, 10, 10, 4 give two entries: chunk 1 with 10 and chunk 4 with 4.
      if (i > 0 && l.samplesPerChunk[i] == l.samplesPerChunk[i - 1]) continue;
      w.u32(static_cast<uint32_t>(i + 1));
      w.u32(l.samplesPerChunk[i]);
      // The description index, 1 because 'stsd' holds no more than one entry.
      w.u32(1);
      ++runs;
    }
    w.patch32(countAt, runs);
  }
  {
    AtomScope stsz(w, fourcc("stsz"));
    w.u32(0);
    // A nonzero value here is the size of every sample and no list follows; 0 announces the list
    // of sizes.
    w.u32(l.sizes.empty() ? l.constantSize : 0);
    w.u32(l.sampleCount);
    for (uint32_t s : l.sizes) w.u32(s);
  }
  // Offsets ascend, so the last one decides for the whole table. A single chunk beyond 32 bits
  // moves them all to 64-bit fields.
  bool wide = !l.chunkOffsets.empty() && l.chunkOffsets.back() > 0xffffffffu;
  AtomScope stco(w, wide ? fourcc("co64") : fourcc("stco"));
  w.u32(0);
  w.u32(static_cast<uint32_t>(l.chunkOffsets.size()));
  for (uint64_t o : l.chunkOffsets) wide ? w.u64(o) : w.u32(static_cast<uint32_t>(o));
}

void track(ByteWriter& w, const Movie& movie, const Track& t, const TrackLayout& layout) {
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
    // Volume as 8.8 fixed point: 1.0 for sound, 0 for other kinds.
    w.u16(t.kind() == fourcc("soun") ? 0x0100 : 0);
    w.u16(0);
    matrix(w);
    w.fixed16(t.width);
    w.fixed16(t.height);
  }
  if (!t.references.empty()) {
    AtomScope tref(w, fourcc("tref"));
    for (const TrackReference& r : t.references) {
      // The reference's type serves as the atom type, the form parseTrack reads back.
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
      // An empty edit's -1 becomes 0xFFFFFFFF, which parseElst reads back as -1.
      w.u32(static_cast<uint32_t>(static_cast<int32_t>(e.mediaTime)));
      w.fixed16(e.rate);
    }
  }
  // This scope and `minf` stay open to the end of the function, so the handler, data reference and
  // sample table that follow are counted in their sizes.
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
  sampleTable(w, t.media, layout);
}

// Takes 20 bytes, the place where both writers then begin 'mdat'.
void fileType(ByteWriter& w) {
  AtomScope ftyp(w, fourcc("ftyp"));
  w.u32(fourcc("qt  "));
  w.u32(0x20050300);
  w.u32(fourcc("qt  "));
}

void userDataText(ByteWriter& w, const std::vector<std::pair<uint32_t, std::string>>& items) {
  // Returns early so that no empty 'udta' is written.
  if (items.empty()) return;
  AtomScope udta(w, fourcc("udta"));
  for (const auto& [type, text] : items) {
    // International text: length (2), language (2: 0 is English), the text.
    AtomScope item(w, type);
    // The length field has 16 bits. A text of 70000 bytes is cut to 65535, so that field and
    // content agree.
    const size_t n = std::min<size_t>(text.size(), 0xffff);
    w.u16(static_cast<uint16_t>(n));
    w.u16(0);
    w.bytes(ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), n));
  }
}

// `layouts[i]` belongs to `movie.tracks[i]`, so there must be one layout for each track, in the
// same order.
void movieAtom(ByteWriter& w, const Movie& movie, const std::vector<TrackLayout>& layouts,
               const std::vector<std::pair<uint32_t, std::string>>& userData) {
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
    w.zeros(8);
    w.u32(h.posterTime);
    w.zeros(12);
    w.u32(h.nextTrackID);
  }
  for (size_t i = 0; i < movie.tracks.size(); ++i) track(w, movie, movie.tracks[i], layouts[i]);
  userDataText(w, userData);
}

}  // namespace

// Holds the complete movie in memory, samples included. Each media ends up with one chunk per
// sample, whatever its former chunks were.
Result<Bytes> serializeMovie(const Movie& movie) {
  ByteWriter w;
  fileType(w);
  std::vector<TrackLayout> layouts;
  size_t mdatStart = w.size();
  w.u32(0);
  w.u32(fourcc("mdat"));
  for (size_t i = 0; i < movie.tracks.size(); ++i) {
    const Media& m = movie.tracks[i].media;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    for (uint32_t s = 1; s <= m.sampleCount(); ++s) {
      auto bytes = m.sampleBytes(s);
      if (!bytes) return Error{message("track %u: %s", movie.tracks[i].id, bytes.error().c_str())};
      // Taken before the bytes are added, so it points at the sample's first byte. With 'mdat' at
      // 20, samples of 4 and 6 bytes land at 28 and 32, and the atom's size becomes 18.
      offsets.push_back(w.size());
      sizes.push_back(static_cast<uint32_t>(bytes->size()));
      w.bytes(*bytes);
    }
    layouts.push_back(oneChunkPerSample(m, std::move(offsets), std::move(sizes)));
  }
  // This 'mdat' has a 32-bit size field. The check has to precede the patch, which would otherwise
  // store a cut size.
  if (w.size() - mdatStart > 0xffffffffu) return Error{"the movie's samples exceed 4 GiB"};
  w.patch32(mdatStart, static_cast<uint32_t>(w.size() - mdatStart));
  movieAtom(w, movie, layouts, {});
  return w.take();
}

Status writeMovieFile(const std::string& path, const Movie& movie) {
  auto bytes = serializeMovie(movie);
  // Serialisation is complete before the path is touched, so a sample that cannot be read leaves
  // an existing file as it was.
  if (!bytes) return bytes.failure();
  return writeFileAtomically(path, *bytes);
}

// ---------------------------------------------------------------------------

struct MovieFileWriter::TrackState {
  // Grows with each appended chunk and is written out by finish().
  TrackLayout layout;
  uint64_t duration = 0;  // media units
};

namespace {

Error errnoError(const char* what, const std::string& path) {
  // Saved at once, because building the message may change errno. Call this directly after the
  // failing call, for the same reason.
  const int code = errno;
  return systemError(message("%s %s", what, path.c_str()), code);
}

// Continues after partial writes and interruptions. On false, errno holds the cause and part of
// the data may already be written.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<MovieFileWriter>> MovieFileWriter::create(const std::string& path) {
  std::unique_ptr<MovieFileWriter> writer(new MovieFileWriter);
  writer->path_ = path;
  const auto slash = path.rfind('/');
  // The folder keeps its slash: "/a/clip.mov" gives "/a/" and "clip.mov". Putting the temporary
  // file beside the target lets finish() rename it within one folder.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Hidden and unmistakably unfinished until finish() renames it.
  writer->temp_ = folder + "." + name + ".part-XXXXXX";
  // mkstemp replaces the six X characters in temp_ itself, so temp_ names the real file from here
  // on.
  writer->fd_.reset(::mkstemp(writer->temp_.data()));
  if (!writer->fd_) return errnoError("cannot create a temporary file beside", path);
  ::fchmod(writer->fd_.get(), 0644);
  ByteWriter head;
  fileType(head);
  writer->mdatStart_ = head.size();
  // A 64-bit 'mdat': size 1, the type, then the real size, patched at the end.
  head.u32(1);
  head.u32(fourcc("mdat"));
  head.u64(0);
  if (!writeAll(writer->fd_.get(), head.buffer().data(), head.size()))
    return errnoError("cannot write", writer->temp_);
  // The file offset of the next chunk. With 'mdat' at 20 and its 16-byte header, the first chunk
  // lies at 36.
  writer->position_ = head.size();
  return writer;
}

// Deletes leftover temporary files of this writer and returns how many went. A folder that cannot
// be opened counts as 0, and a file that cannot be removed is passed over.
int MovieFileWriter::removeAbandonedParts(const std::string& folder, const struct timespec& notAfter) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  auto isPart = [](const std::string& name) {
    static constexpr char kMark[] = ".part-";
    // Searches from the end, so a movie whose own name contains the mark is still split at the
    // last one. ".clip.mov.part-a1B2c3" matches; ".part-a1B2c3" does not, having no name before
    // the mark.
    const size_t mark = name.rfind(kMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark == 0) return false;
    // `sizeof kMark` includes the terminating zero, hence the - 1. The remaining six characters
    // must be letters or digits, as mkstemp fills them in.
    const std::string tail = name.substr(mark + sizeof kMark - 1);
    return tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](char c) {
             return std::isalnum(static_cast<unsigned char>(c));
           });
  };
  // Names are collected first, so the folder is not changed while it is being read.
  std::vector<std::string> parts;
  while (const dirent* entry = ::readdir(dir)) {
    if (isPart(entry->d_name)) parts.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : parts) {
    const std::string path = base + name;
    struct stat st {};
    // lstat does not follow a symbolic link, so links are skipped along with folders and other
    // special entries.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Strictly older, down to the nanosecond: a file whose time equals `notAfter` is kept.
    const bool older = st.st_mtim.tv_sec < notAfter.tv_sec ||
                       (st.st_mtim.tv_sec == notAfter.tv_sec && st.st_mtim.tv_nsec < notAfter.tv_nsec);
    if (older && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

MovieFileWriter::~MovieFileWriter() { abandon(); }

// Used by the destructor and by a failing finish(). Clearing temp_ makes a second call harmless,
// and the closed descriptor makes later appends return an error.
void MovieFileWriter::abandon() {
  fd_.reset();
  if (!finished_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

size_t MovieFileWriter::addTrack(Track track) {
  // An id of 0 asks for one to be assigned. The value returned is the track's index, which
  // appendChunk expects, not its id: the first track added with id 0 gets id 1 and index 0.
  if (track.id == 0) track.id = static_cast<uint32_t>(movie_.tracks.size() + 1);
  movie_.header.nextTrackID = std::max(movie_.header.nextTrackID, track.id + 1);
  movie_.tracks.push_back(std::move(track));
  // Grows in step with movie_.tracks, so one index serves both.
  tracks_.push_back(std::make_unique<TrackState>());
  return movie_.tracks.size() - 1;
}

// Adds one chunk to the file and then to the track's tables. `sampleSize` 0 stands for samples of
// varying size, and `duration` applies to each sample. Arguments are checked before anything is
// written.
Status MovieFileWriter::appendChunk(size_t trackIndex, ByteSpan bytes, uint32_t samples, uint32_t sampleSize,
                                    uint32_t duration, bool sync) {
  if (!fd_ || finished_) return Error{"the movie file is closed"};
  if (trackIndex >= tracks_.size() || samples == 0) return Error{"no such track, or an empty chunk"};
  // The product is formed in 64 bits so it cannot overflow: 480 samples of 4 bytes must come with
  // 1920 bytes.
  if (sampleSize && static_cast<uint64_t>(sampleSize) * samples != bytes.size())
    return Error{
        message("a chunk of %u samples of %u bytes holds %zu bytes", samples, sampleSize, bytes.size())};
  if (!sampleSize && samples != 1) return Error{"samples of varying size come one per chunk"};
  // The tables are updated only after the write succeeds, so they do not describe a chunk that
  // failed.
  if (!writeAll(fd_.get(), bytes.data(), bytes.size())) return errnoError("cannot write", temp_);
  TrackState& t = *tracks_[trackIndex];
  TrackLayout& l = t.layout;
  const uint32_t first = l.sampleCount + 1;
  l.chunkOffsets.push_back(position_);
  l.samplesPerChunk.push_back(samples);
  if (sampleSize) {
    // One constant size while every chunk agrees; per-sample sizes otherwise.
    if (l.sampleCount == 0) l.constantSize = sampleSize;
    // The first differing size turns the constant into a list. Two samples of 4 bytes followed by
    // one of 6 become 4, 4, 6.
    if (l.sizes.empty() && l.constantSize != sampleSize) l.sizes.assign(l.sampleCount, l.constantSize);
    if (!l.sizes.empty()) l.sizes.insert(l.sizes.end(), samples, sampleSize);
  } else {
    // Earlier samples of constant size are listed first, so that positions in the list match
    // sample numbers.
    if (l.sizes.empty() && l.sampleCount > 0) l.sizes.assign(l.sampleCount, l.constantSize);
    l.sizes.push_back(static_cast<uint32_t>(bytes.size()));
  }
  // Equal neighbours share a run: 3 samples of duration 100 followed by 2 more make one run of 5.
  if (!l.times.empty() && l.times.back().duration == duration) {
    l.times.back().count += samples;
  } else {
    l.times.push_back({samples, duration});
  }
  if (!sync) {
    // No list is kept until the first non-sync sample arrives; then the samples before it are
    // entered as sync samples. Two sync samples, a non-sync one and another sync one give 1, 2, 4.
    if (!l.syncSamples) {
      l.syncSamples.emplace();
      for (uint32_t s = 1; s < first; ++s) l.syncSamples->push_back(s);
    }
  } else if (l.syncSamples) {
    for (uint32_t s = first; s < first + samples; ++s) l.syncSamples->push_back(s);
  }
  // Raised last, because the size and sync steps above need the count from before this chunk.
  l.sampleCount += samples;
  t.duration += static_cast<uint64_t>(duration) * samples;
  position_ += bytes.size();
  return Ok{};
}

void MovieFileWriter::addUserDataText(uint32_t type, std::string text) {
  // Held until finish(), which writes the texts in the order they were added.
  userData_.emplace_back(type, std::move(text));
}

// Completes the file in a fixed order: movie atom, 'mdat' size, flush, close, rename. The target
// path is not touched before the rename, so a failure up to then leaves what was there.
Status MovieFileWriter::finish() {
  if (!fd_ || finished_) return Error{"the movie file is closed"};
  // The error passed in is built before abandon() runs, so closing and unlinking cannot overwrite
  // its errno.
  auto fail = [&](Error why) -> Status {
    abandon();
    return why;
  };
  // Durations: each media's from its samples, each track's and the movie's
  // in the movie's time scale.
  uint64_t longest = 0;
  for (size_t i = 0; i < movie_.tracks.size(); ++i) {
    Track& t = movie_.tracks[i];
    t.media.duration = tracks_[i]->duration;
    // The 128-bit product keeps long media from overflowing before the division. 48000 units at
    // 24000 in a movie of scale 600 give 1200.
    t.duration = t.media.timeScale ? static_cast<uint64_t>(static_cast<unsigned __int128>(t.media.duration) *
                                                           movie_.header.timeScale / t.media.timeScale)
                                   : 0;
    longest = std::max(longest, t.duration);
  }
  movie_.header.duration = longest;
  std::vector<TrackLayout> layouts;
  for (const auto& t : tracks_) layouts.push_back(t->layout);
  ByteWriter tail;
  movieAtom(tail, movie_, layouts, userData_);
  if (!writeAll(fd_.get(), tail.buffer().data(), tail.size())) return fail(errnoError("cannot write", temp_));
  ByteWriter size;
  // position_ does not count the movie atom just written, so the size covers the 'mdat' header and
  // samples alone: 1000 sample bytes after a start at 20 give 1036 - 20 = 1016.
  size.u64(position_ - mdatStart_);
  // The 64-bit size follows the 4-byte marker and the 4-byte type, hence the + 8.
  if (::pwrite(fd_.get(), size.buffer().data(), 8, static_cast<off_t>(mdatStart_ + 8)) != 8)
    return fail(errnoError("cannot write", temp_));
  // Flushed before the rename, so the final name does not appear ahead of the data it stands for.
  if (::fsync(fd_.get()) != 0) return fail(errnoError("cannot flush", temp_));
  // release() gives up the descriptor, so abandon() will not close it a second time if close
  // reports an error.
  if (::close(fd_.release()) != 0) return fail(errnoError("cannot close", temp_));
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errnoError("cannot rename into place", path_));
  // From here on the destructor leaves the file system alone.
  finished_ = true;
  const auto slash = path_.rfind('/');
  // "clip.mov" gives ".", "/clip.mov" gives "/" and "/a/clip.mov" gives "/a".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushes the folder so that the rename itself reaches the disk. The result is ignored, since
  // the movie is already in place.
  if (dir) ::fsync(dir.get());
  return Ok{};
}

}  // namespace platform::movie
