/*
 * Makes test movies and whole camera cards from specifications. The ffmpeg program renders a
 * pattern and an optional tone into a temporary file, which is read back into memory and given its
 * camera traits through the atom edits. A clip is that movie written beside a thumbnail that
 * records the movie's size, so the thumbnail can be made only once the movie's bytes are final.
 * The demo card runs both stages for three clips.
 */
#include "tools/cardmaker/MovieFixture.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/movie/ByteCursor.h"
#include "platform/movie/Movie.h"
#include "tools/cardmaker/AtomEdit.h"
#include "tools/cardmaker/Subprocess.h"

namespace cardmaker {

using platform::Bytes;
using platform::Error;
using platform::Ok;
using platform::Result;
using platform::Status;
using platform::systemError;
using namespace platform::movie;

namespace {

// Takes a fraction or a plain number: "30000/1001" gives about 29.97, while "25" does not match
// the fraction and goes to atof.
double rateValue(const std::string& rate) {
  unsigned num = 0, den = 1;
  if (std::sscanf(rate.c_str(), "%u/%u", &num, &den) == 2 && den) return double(num) / den;
  return std::atof(rate.c_str());
}

// The text is stored with a closing zero byte, so a two-letter text takes three bytes.
Bytes textPayload(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// Any one character may stand before the frames, so both "01:00:00:00" and "01:00:00;00" are read.
// The separator itself is not passed on; the timecode definition governs the counting.
std::optional<TimecodeRecord> parseTimecode(const std::string& text) {
  unsigned h, m, s, f;
  char sep;
  if (std::sscanf(text.c_str(), "%u:%u:%u%c%u", &h, &m, &s, &sep, &f) != 5) return std::nullopt;
  return TimecodeRecord{uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(f)};
}

// Makes the timecode count at half the picture rate: 60 frames of 1001 units each become 30 frames
// of 2002. The start must be counted again under the new definition, since the frame number ffmpeg
// stored was counted at the full rate.
Status halveTimecode(Bytes& movie, const MovieSpec& spec) {
  auto parsed = Movie::fromSource(memorySource(movie));
  if (!parsed) return parsed.failure();
  const Track* tc = parsed->firstTrack(fourcc("tmcd"));
  if (!tc || !tc->media.description || !tc->media.description->timecode)
    return Error{"ffmpeg wrote no timecode"};
  TimecodeDefinition def = tc->media.description->timecode->definition;
  def.frameDuration *= 2;
  def.numFrames = static_cast<uint8_t>(def.numFrames / 2);
  auto rec = parseTimecode(spec.timecode);
  if (!rec) return Error{"bad timecode " + spec.timecode};
  return patchTimecode(movie, def, static_cast<uint32_t>(timecodeToFrameNumber(def, *rec)));
}

}  // namespace

Result<Bytes> makeMovieBytes(const MovieSpec& spec) {
  // An empty TMPDIR counts as unset.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cardmaker-XXXXXX.mov";
  // The 4 is the length of ".mov", the ending from which ffmpeg picks the container. The call
  // creates the file to claim its name, which is why ffmpeg is given -y to overwrite it.
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) return systemError("cannot create a temporary file " + tmpl, errno);
  ::close(fd);
  std::string out = tmpl;
  // Stops just short of the next frame. For 30 frames at 30000/1001 the length is 1.001 s, cut to
  // 1.0009: the last wanted frame starts near 0.968 and is kept, the next would start at 1.001.
  double seconds = spec.frames / rateValue(spec.rate) - 0.0001;
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.6f", seconds);
  std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
  std::vector<std::string> argv{"ffmpeg",
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=" + size + ":rate=" + spec.rate +
                                    (spec.detailFilter.empty() ? "" : "," + spec.detailFilter)};
  if (spec.audioChannels > 0) {
    std::string sine = "sine=frequency=440:sample_rate=48000";
    // Without a length of its own the tone runs on until the output's -t ends it; with one, the
    // sound can stop before the picture.
    if (spec.audioSeconds > 0) sine += ":duration=" + std::to_string(spec.audioSeconds);
    argv.insert(argv.end(), {"-f", "lavfi", "-i", sine});
  }
  // The -t stands after the inputs and so limits the output, sound and picture together.
  argv.insert(argv.end(), {"-t", duration, "-c:v", "libx264", "-preset", spec.preset, "-pix_fmt", "yuv420p",
                           "-bf", spec.bframes ? "2" : "0", "-g", "12"});
  if (!spec.bitrate.empty()) {
    argv.insert(argv.end(), {"-b:v", spec.bitrate, "-maxrate", spec.bitrate, "-bufsize", spec.bitrate});
  }
  if (spec.audioChannels > 0) {
    argv.insert(argv.end(), {"-c:a", spec.audioCodec, "-ac", std::to_string(spec.audioChannels)});
  }
  // This makes ffmpeg write the timecode track that the two timecode edits below need.
  if (!spec.timecode.empty()) argv.insert(argv.end(), {"-timecode", spec.timecode});
  if (spec.videoTimeScale)
    argv.insert(argv.end(), {"-video_track_timescale", std::to_string(spec.videoTimeScale)});
  if (!spec.colorspace.empty()) {
    argv.insert(argv.end(), {"-color_primaries", spec.colorspace, "-color_trc", spec.colorspace,
                             "-colorspace", spec.colorspace == "smpte170m" ? "smpte170m" : spec.colorspace});
  }
  // Leaves out inherited metadata and version-dependent marks, so that the only creation time is
  // the one given here.
  argv.insert(argv.end(), {"-map_metadata", "-1", "-fflags", "+bitexact", "-metadata",
                           "creation_time=" + spec.creationTime, out});
  ProcessResult run = runProgram(argv);
  // Read and removed before any result is checked, so the temporary file is cleared away on
  // failure too.
  auto bytes = platform::readFile(out);
  std::filesystem::remove(out);
  // Tested before the read, because ffmpeg's own message tells more than an unreadable file would.
  if (run.status != 0) return Error{"ffmpeg failed: " + run.errors};
  if (!bytes) return bytes.failure();
  Bytes movie = std::move(bytes.value());

  if (spec.halfRateTimecode && !spec.timecode.empty()) {
    if (auto s = halveTimecode(movie, spec); !s) return s.failure();
  }
  if (spec.timecodeTimeScale && !spec.timecode.empty()) {
    if (auto s = rescaleTimecodeMedia(movie, spec.timecodeTimeScale); !s) return s.failure();
  }
  if (spec.cleanAperture) {
    ByteWriter clap;
    // Four fractions: width, height, and the horizontal and vertical offsets of the centre. 1920
    // by 1080 is written as 1920/1, 1080/1, 0/1, 0/1.
    const uint32_t v[8] = {spec.cleanAperture->first, 1, spec.cleanAperture->second, 1, 0, 1, 0, 1};
    for (uint32_t x : v) clap.u32(x);
    if (auto s = appendToVideoSampleEntry(movie, makeAtom(fourcc("clap"), clap.take())); !s)
      return s.failure();
  }
  // The atoms are gathered and put in together. Prepending them one at a time would reverse their
  // order.
  Bytes group;
  auto add = [&](uint32_t type, const Bytes& payload) {
    Bytes a = makeAtom(type, payload);
    group.insert(group.end(), a.begin(), a.end());
  };
  // Atoms given explicitly replace the maker's set entirely; the two are not merged.
  if (!spec.userData.empty()) {
    for (const auto& [type, payload] : spec.userData) add(type, payload);
  } else if (spec.makerAtoms) {
    add(fourcc("KVCV"), Bytes{'0', '1', '0', '0'});
    add(fourcc("KVMN"), textPayload(spec.model));
    add(fourcc("KVFV"), textPayload(spec.firmware));
    if (spec.embeddedThumbnail) add(fourcc("KVTH"), *spec.embeddedThumbnail);
  }
  if (!group.empty()) {
    if (auto s = prependToUserData(movie, group); !s) return s.failure();
  }
  return movie;
}

Status makeMovie(const MovieSpec& spec, const std::string& path) {
  auto bytes = makeMovieBytes(spec);
  if (!bytes) return bytes.failure();
  return platform::writeFileAtomically(path, *bytes);
}

// Writes the movie first, then the thumbnail, so a failed thumbnail leaves the movie behind. The
// thumbnail specification is taken by value, and filling in the size does not alter the caller's.
Status makeClip(const std::string& folder, const std::string& base, const Bytes& movie, ThumbSpec thumb,
                ThumbMode mode) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return systemError("cannot make the folder " + folder, ec);
  std::string stem = folder + "/" + base;
  if (auto s = platform::writeFileAtomically(stem + ".MOV", movie); !s) return s;
  if (mode == ThumbMode::None) return Ok{};
  // An unpaired thumbnail records one byte too many: 5001 for a movie of 5000, so the two do not
  // match.
  thumb.movieSize = static_cast<uint32_t>(movie.size() + (mode == ThumbMode::Unpaired ? 1 : 0));
  auto jpeg = makeThumbnail(thumb);
  if (!jpeg) return jpeg.failure();
  return platform::writeFileAtomically(stem + ".THM", *jpeg);
}

Status makeDemoCard(const std::string& root) {
  // The card's own folder may be new, the folder it goes into must exist: a
  // mistyped path makes no tree of folders.
  std::error_code ec;
  // The call also returns false for a folder that is already there, but without an error, so an
  // existing card folder is accepted.
  if (!std::filesystem::create_directory(root, ec) && ec) {
    return systemError("cannot make the folder " + root, ec);
  }
  // Everything below the root is made by makeClip, parents included.
  const std::string folder = root + "/DCIM/100KORVD";
  struct Entry {
    const char* name;
    MovieSpec spec;
    ThumbSpec thumb;
  };
  MovieSpec hd;  // 1080p29.97 with sound, no timecode
  MovieSpec hd720;
  hd720.width = 1280;
  hd720.height = 720;
  hd720.rate = "24000/1001";
  hd720.timecode = "10:00:00:00";
  hd720.audioChannels = 0;
  hd720.model = "KV-2 PRO";
  hd720.firmware = "2.1.0";
  ThumbSpec pro;
  pro.model = "KV-2 PRO";
  pro.firmware = "2.1.0";
  pro.iso = 800;
  pro.exposureDen = 48;
  pro.whiteBalance = 1;
  pro.serial = "KV2000777";
  pro.preset = "Cine Log";
  MovieSpec high;
  // Pictures at 59.94 a second with a timecode counting at half that. At a time scale of 60000
  // each picture lasts a whole 1001 units, and the semicolon asks ffmpeg for drop-frame counting.
  high.rate = "60000/1001";
  high.videoTimeScale = 60000;
  high.timecode = "01:00:00;00";
  high.halfRateTimecode = true;
  high.bframes = true;
  high.cleanAperture = std::make_pair(1920u, 1080u);
  Entry entries[] = {{"KV_0001", hd, {}}, {"KV_0002", hd720, pro}, {"KV_0003", high, {}}};
  // The first failure ends the work; clips finished before it stay on the card.
  for (const Entry& e : entries) {
    auto movie = makeMovieBytes(e.spec);
    if (!movie) return movie.failure();
    if (auto s = makeClip(folder, e.name, *movie, e.thumb); !s) return s;
  }
  return Ok{};
}

}  // namespace cardmaker
