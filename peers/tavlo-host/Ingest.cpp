/*
 * Transfers one clip through the plug-in's ingest session and keeps what is delivered as raw
 * files, with a JSON account beside them. runIngest checks the options, finds the clip, opens the
 * output files and runs transfer on a worker while the main thread runs the run loop. transfer
 * writes the records through Output and counts them in Totals; the main thread reads the counts,
 * the format and the failure text after joining the worker. Results get their final names in
 * Output::finish once the transfer has succeeded; otherwise the unfinished files are removed.
 */
#include "peers/tavlo-host/Ingest.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "peers/tavlo-host/ClipTiming.h"
#include "peers/tavlo-host/CommandUsage.h"
#include "peers/tavlo-host/HostPlugin.h"
#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/PathCheck.h"
#include "peers/tavlo-host/RangeOptions.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/movie/Atom.h"
#include "platform/movie/ByteCursor.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Options {
  std::string path, clip, out;
  MIORADTime64Specification in{0, 1};
  std::optional<MIORADTime64Specification> outPoint;
  // Negative means no limit, a value parseOptions refuses from the command line. Zero is a legal
  // limit: transfer then makes no getNextMedia call and still succeeds.
  int64_t maxFrames = -1;
};

// The status to end with at once (help, or a usage error already told), or
// nothing when the options are good.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o) {
  using platform::OptionValue;
  auto command =
      platform::parseCommandLine({"tavlo-host", std::string(kCommandUsage) + kIngestUsage,
                                  tavlo_host::rangeOptions({{"--clip", OptionValue::Required},
                                                            {"--max-frames", OptionValue::Required}})},
                                 args);
  if (command.exitStatus) return command.exitStatus;
  auto usage = [](const std::string& why) { return platform::usageError("tavlo-host", why); };
  for (const auto& [name, value] : command.line.options()) {
    const std::string& v = *value;
    if (name == "--out") {
      o.out = v;
    } else if (name == "--clip") {
      o.clip = v;
    } else if (name == "--in") {
      if (!tavlo_host::parseClipTime(v, o.in)) return usage("bad in point " + v);
    } else if (name == "--out-point") {
      MIORADTime64Specification t;
      if (!tavlo_host::parseClipTime(v, t)) return usage("bad out point " + v);
      o.outPoint = t;
    } else if (name == "--max-frames") {
      // strtoll stops at the first character that is not part of the number, so "12x" leaves end
      // on the x and is refused. An empty value leaves end on the terminator, as a good number
      // does, and needs its own test.
      char* end = nullptr;
      o.maxFrames = std::strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end || o.maxFrames < 0) return usage("bad frame count " + v);
    }
  }
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.size() > 1) return usage("unexpected argument '" + operands[1] + "'");
  if (!operands.empty()) o.path = operands[0];
  // An empty value given to --out counts as missing too.
  if (o.path.empty() || o.out.empty()) return usage("ingest needs a movie or card and --out DIR");
  return std::nullopt;
}

// Takes exactly four bytes and needs no terminator after them.
std::string fourcc(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// Reads a big-endian number of at most four bytes. The bytes 0x07 0x80 give 0x07 * 256 + 0x80 =
// 1920.
uint32_t be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// What the first record's image description says: size, codec, colour tags.
json describePicture(const uint8_t* description, uint32_t videoBytes) {
  if (!description) return nullptr;
  const uint32_t size = be(description, 4);
  // The description starts with its own length. Below 86 bytes its fixed part is incomplete, so
  // the fields read below might lie outside it, and the result is a JSON null.
  if (size < 86) return nullptr;
  // The row length is derived, not read: 4147200 bytes of picture over 1080 lines give 3840 bytes
  // per row. A height of zero gives 0 instead of a division by zero.
  const uint32_t width = be(description + 32, 2), height = be(description + 34, 2);
  json picture{{"width", width},
               {"height", height},
               {"bytesPerRow", height ? videoBytes / height : 0},
               {"codecType", fourcc(description + 4)},
               {"colorTags", nullptr}};
  // What follows the fixed 86 bytes is a run of atoms. A description of 104 bytes leaves 18 of
  // them, just enough for one colr atom: 8 of header and a 10-byte body.
  platform::movie::ByteSpan rest(description + 86, size - 86);
  if (auto atoms = platform::movie::childAtoms(rest, 86, "the image description")) {
    if (const auto* colr = platform::movie::findAtom(*atoms, platform::movie::fourcc("colr"));
        colr && colr->body.size() >= 10) {
      // The 10 bytes asked for above are the 4 of the type and three 2-byte codes.
      platform::movie::ByteCursor c(colr->body);
      const uint32_t type = c.u32();
      const uint8_t t[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
      // The cursor moves on with each read. Braced lists are evaluated left to right, so the three
      // u16 calls yield primaries, transfer function and matrix in the order they are stored;
      // moving these reads into function arguments would lose that guarantee.
      picture["colorTags"] = {
          {"type", fourcc(t)}, {"primaries", c.u16()}, {"transferFunction", c.u16()}, {"matrix", c.u16()}};
    }
  }
  return picture;
}

json describeSound(const MIORADPlugInMediaSpecifier& r) {
  if (!r.mAudioStreamBasicDescription) return nullptr;
  platform::movie::AudioStreamBasicDescription d;
  // Copied, not cast, so nothing is assumed about the alignment of the plug-in's memory. It must
  // hold at least sizeof d bytes.
  std::memcpy(&d, r.mAudioStreamBasicDescription, sizeof d);
  return {{"mSampleRate", d.mSampleRate},
          {"mFormatID", d.mFormatID},
          {"mFormatFlags", d.mFormatFlags},
          {"mBytesPerPacket", d.mBytesPerPacket},
          {"mFramesPerPacket", d.mFramesPerPacket},
          {"mBytesPerFrame", d.mBytesPerFrame},
          {"mChannelsPerFrame", d.mChannelsPerFrame},
          {"mBitsPerChannel", d.mBitsPerChannel},
          {"channelLayoutSize", r.mAudioChannelLayoutSize},
          {"magicCookieSize", r.mAudioMagicCookieSize}};
}

// One call's record as a flat object, null pointers and media bytes left out. dump() without an
// indent keeps it on one line, which makes the file JSON Lines.
json deliveryLine(const MIORADPlugInMediaSpecifier& r, int32_t status) {
  return {{"videoBytes", r.mVideoDataSize},
          {"outputTime", r.mVideoOutputTime},
          {"videoDuration", r.mVideoDuration},
          {"timeScale", r.mVideoTimeScale},
          {"audioFrames", r.mNumAudioSamples},
          {"audioPosition", r.mAudioOutputTime},
          {"audioSampleDuration", r.mAudioSampleDuration},
          {"tcFrame", r.mTimecodeFrameNumber},
          {"tcFps", r.mTimecodeFramesPerSecond},
          {"tcDrop", r.mTimecodeDropFrame},
          {"tcPresent", r.mTimecodePresent},
          {"endOfMedia", r.mEndOfMedia},
          {"status", status}};
}

// Written beside their final names and renamed into place at the end, so a
// failed transfer leaves no half-written result behind.
class Output {
 public:
  // The order of the names fixes the indices that transfer passes to file(): 0 pictures, 1 sound,
  // 2 deliveries. The folder must exist already, since opening a stream does not create one.
  explicit Output(const std::string& dir) : dir_(dir) {
    for (const char* name : {"video.uyvy", "audio.raw", "deliveries.jsonl"})
      files_.emplace_back(name, std::ofstream(part(name), std::ios::binary | std::ios::trunc));
  }
  std::ofstream& file(size_t i) { return files_[i].second; }
  // A stream's failure state stays set, so one call after many writes tells whether any of them,
  // or the opening, went wrong.
  bool ok() const {
    for (const auto& f : files_)
      if (!f.second) return false;
    return true;
  }
  bool finish(const json& format) {
    // Closing writes out what is still buffered and can fail, so ok() is asked afterwards. Call
    // finish once: closing a stream that is already closed sets its failure state too.
    for (auto& f : files_) f.second.close();
    if (!ok()) return false;
    const std::string text = format.dump(2) + "\n";
    if (!platform::writeFileAtomically(dir_ + "/format.json", text)) return false;
    std::error_code ec;
    for (const auto& f : files_) {
      // Source and target lie in the same folder, so this is a rename within one file system. It
      // replaces a result of the same name from an earlier run.
      fs::rename(part(f.first), dir_ + "/" + f.first, ec);
      if (ec) return false;
    }
    return true;
  }
  // Closes and removes the unfinished files.
  void discard() {
    std::error_code ec;
    for (auto& f : files_) {
      f.second.close();
      fs::remove(part(f.first), ec);
    }
  }
  // Covers the returns that skip finish. After a complete finish the .part names no longer exist,
  // and the removal finds nothing.
  ~Output() { discard(); }

 private:
  std::string part(const std::string& name) const { return dir_ + "/." + name + ".part"; }
  std::string dir_;
  std::vector<std::pair<std::string, std::ofstream>> files_;
};

// Set by SIGINT and SIGTERM, read by the transfer between two deliveries
// (a lock-free atomic is safe to store from a signal handler): an
// interrupted ingest ends like a failed one, its unfinished files removed.
std::atomic<bool> gIngestInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Just sets the flag. transfer looks at it before it asks for the next record, so a getNextMedia
// call under way completes first.
extern "C" void onIngestInterrupt(int) { gIngestInterrupted = true; }

// Filled by the worker and read by the main thread after the join, so it needs no lock. calls also
// counts a call that failed or went past the out point, and can therefore exceed frames.
struct Totals {
  int64_t calls = 0, frames = 0, videoBytes = 0, audioFrames = 0, audioBytes = 0;
  bool endOfMedia = false;
  int32_t status = 0;
  // Null until a record carries a timecode, and printed as null in the summary if none does.
  json firstTimecode = nullptr, lastTimecode = nullptr;
};

const char* statusMeaning(int32_t status) {
  switch (status) {
    case -50:
      return "bad argument";
    case -108:
      return "out of memory";
    case -2008:
      return "the movie's media cannot be read";
    case -2015:
      return "no picture at the requested time";
    case -8969:
      return "a picture cannot be decoded";
    default:
      return "error";
  }
}

// The pictures a transfer from the in point to the clip's end delivers.
int64_t picturesFromInPoint(radhost::MIORADClipDataSourceProtocol& clip,
                            const MIORADTime64Specification& in) {
  // An unusable rate or in point means nothing can be subtracted, and the whole duration is
  // expected.
  const int64_t total = clip.mediaDuration();
  const double rate = clip.shootingRate();
  if (rate <= 0 || in.mDenominator <= 0) return total;
  // The frame at or before the in point is the first delivered.
  const double skipped = std::floor(static_cast<double>(in.mNumerator) / in.mDenominator * rate + 1e-6);
  // 100 pictures at 25 per second with an in point of 5/2 give 62.5, so 62 are skipped and 38
  // expected. The 1e-6 keeps a product that rounds to just under a whole frame from counting one
  // frame too few. An in point before zero skips nothing, and one past the end leaves 0.
  return std::max<int64_t>(0, total - std::max<int64_t>(0, static_cast<int64_t>(skipped)));
}

// Runs on the worker and returns the failure to report, or nothing. The session is called in a
// fixed order: the points, start, getNextMedia until a reason to stop, then stop, teardown and
// cleanup. Each record obtained is disposed of once, whichever way the loop is left.
std::optional<std::string> transfer(radhost::MIORADIngestObject& session, const Options& o,
                                    int64_t expectedFrames, Output& out, Totals& totals, json& format,
                                    const tavlo_host::ClipTiming& timing) {
  if (session.setInPoint(&o.in, nullptr) != 0) return std::string("the session refuses the in point");
  if (o.outPoint && session.setOutPoint(&*o.outPoint, nullptr) != 0)
    return std::string("the session refuses the out point");
  session.start(nullptr);
  bool stoppedAtOutPoint = false;
  // The limit counts pictures, not calls: a record with sound alone does not use it up.
  while (o.maxFrames < 0 || totals.frames < o.maxFrames) {
    if (gIngestInterrupted) break;
    // Zeroed for each call, so a field the plug-in leaves alone reads as null or 0 in the tests
    // below.
    MIORADPlugInMediaSpecifier r{};
    const int32_t status = session.getNextMedia(&r, nullptr);
    ++totals.calls;
    totals.status = status;
    // Logged before any check, so the failing record and the one past the out point appear in
    // deliveries.jsonl although their media is not kept.
    out.file(2) << deliveryLine(r, status).dump() << "\n";
    if (status != 0) {
      tavlo_host::disposeRecord(r);
      break;
    }
    // The host stops at the out point: the plug-in only records it.
    if (r.mVideoData && timing.pastOutPoint(r.mVideoOutputTime, o.outPoint)) {
      tavlo_host::disposeRecord(r);
      stoppedAtOutPoint = true;
      break;
    }
    // A later description replaces the earlier one, so format ends up with the latest. The byte
    // count comes from the same record, as the row length is derived from it.
    if (r.mImageDescription) {
      format["picture"] = describePicture(static_cast<const uint8_t*>(r.mImageDescription), r.mVideoDataSize);
    }
    if (r.mAudioStreamBasicDescription) format["sound"] = describeSound(r);
    if (r.mVideoData) {
      out.file(0).write(reinterpret_cast<const char*>(r.mVideoData), r.mVideoDataSize);
      ++totals.frames;
      totals.videoBytes += r.mVideoDataSize;
    }
    if (r.mAudioBufferList && r.mAudioBufferList->mData) {
      out.file(1).write(static_cast<const char*>(r.mAudioBufferList->mData),
                        r.mAudioBufferList->mDataByteSize);
      totals.audioFrames += r.mNumAudioSamples;
      totals.audioBytes += r.mAudioBufferList->mDataByteSize;
    }
    if (r.mTimecodePresent) {
      json tc{{"frame", r.mTimecodeFrameNumber},
              {"fps", r.mTimecodeFramesPerSecond},
              {"drop", r.mTimecodeDropFrame}};
      // The first is set once, the last is overwritten each time; with a single timecode both are
      // equal.
      if (totals.firstTimecode.is_null()) totals.firstTimecode = tc;
      totals.lastTimecode = tc;
    }
    // Taken out of the record before it is disposed of. The test comes after the writes because
    // the record that ends the media may itself carry a picture or sound.
    const bool ended = r.mEndOfMedia != 0;
    tavlo_host::disposeRecord(r);
    if (ended) {
      totals.endOfMedia = true;
      break;
    }
  }
  session.stop(nullptr);
  session.teardown(nullptr);
  session.cleanup(nullptr);
  // The order decides which cause is told: an interruption, then a write error, then the plug-in's
  // status, and last a shortage of pictures.
  if (gIngestInterrupted) return std::string("interrupted");
  if (!out.ok()) return std::string("cannot write to ") + o.out;
  if (totals.status != 0) {
    return "the transfer failed after " + std::to_string(totals.frames) +
           " pictures: getNextMedia returned " + std::to_string(totals.status) + " (" +
           statusMeaning(totals.status) + ")";
  }
  // The media may end only at the clip's end (or when the host stops asking).
  const bool hostStopped = stoppedAtOutPoint || (o.maxFrames >= 0 && totals.frames >= o.maxFrames);
  // With 38 pictures expected, an end of media after 36 is a failure even though each status was
  // 0. Stopping at the out point or at --max-frames is no shortage, and more pictures than
  // expected are accepted.
  if (!hostStopped && totals.frames < expectedFrames) {
    return "the transfer ended after " + std::to_string(totals.frames) + " of " +
           std::to_string(expectedFrames) + " pictures although the plug-in reported no error";
  }
  return std::nullopt;
}

}  // namespace

// Runs the same parser as runIngest and drops the parsed values, so both judge the arguments by
// the same rules.
std::optional<int> checkIngestOptions(const std::vector<std::string>& args) {
  Options o;
  return parseOptions(args, o);
}

int runIngest(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args) {
  Options o;
  if (auto exit = parseOptions(args, o)) return *exit;
  if (auto problem = tavlo_host::pathProblem(o.path)) {
    std::fprintf(stderr, "tavlo-host: %s\n", problem->c_str());
    return 1;
  }
  std::error_code ec;
  // A regular file is taken as a movie and needs no --clip; anything else is treated as a card,
  // where the clip has to be named.
  if (!fs::is_regular_file(o.path, ec) && o.clip.empty()) {
    std::fprintf(stderr, "tavlo-host: ingest of a card needs --clip ID|NAME\n");
    return 2;
  }
  std::string why;
  radhost::ClipRef clip = tavlo_host::findClip(plugin, o.path, o.clip, why);
  if (!clip) {
    std::fprintf(stderr, "tavlo-host: %s\n", why.c_str());
    return 1;
  }
  radhost::MIORADIngestObject* session = clip->ingestObject();
  if (!session) {
    std::fprintf(stderr, "tavlo-host: the clip offers no ingest session\n");
    return 1;
  }
  // Asked before the folder is created, because afterwards the answer would be the same in both
  // cases. It decides whether an interruption may remove the folder.
  const bool madeOut = !fs::exists(o.out, ec);
  fs::create_directories(o.out, ec);
  if (ec) {
    std::fprintf(stderr, "tavlo-host: cannot make the folder %s: %s\n", o.out.c_str(), ec.message().c_str());
    return 1;
  }
  Output out(o.out);
  if (!out.ok()) {
    std::fprintf(stderr, "tavlo-host: cannot write to %s: %s\n", o.out.c_str(), std::strerror(errno));
    return 1;
  }

  const tavlo_host::ClipTiming timing = tavlo_host::clipTiming(*clip, o.in, o.outPoint);
  const int64_t expectedFrames = picturesFromInPoint(*clip, o.in);
  // The host calls the session on a worker thread of its own; the main
  // thread keeps the run loop going, where the session opens its movie.
  Totals totals;
  // picture and sound stay null unless a record describes them.
  json format{{"clip", clip->name()}, {"picture", nullptr}, {"sound", nullptr}};
  std::optional<std::string> failed;
  struct sigaction action {};
  action.sa_handler = onIngestInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {
  }, oldTerm{};
  // Installed before the worker starts, so a signal during the transfer leads to the cleanup below
  // instead of ending the process. The previous handlers are kept and put back after the join.
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  platform::RunLoop& loop = platform::RunLoop::main();
  // The lambda refers to this function's locals. They outlive it because of the join below, and
  // the main thread leaves them alone until then.
  std::thread worker([&] {
    failed = transfer(*session, o, expectedFrames, out, totals, format, timing);
    // Posted to the main thread on each way out of transfer; without it loop.run() would have no
    // signal that the work is done.
    loop.performOnMainThread([&loop] { loop.terminate(); }, false);
  });
  loop.run();
  // The join makes the worker's writes to failed, totals and format visible here; they must not be
  // read earlier.
  worker.join();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  // A signal that came after the last delivery but before the handlers were put back counts as
  // well, even if transfer reported success.
  if (gIngestInterrupted) {
    // The .part files go first, since fs::remove deletes a folder when it is empty and fails
    // otherwise.
    out.discard();
    if (madeOut) fs::remove(o.out, ec);  // only while it is still empty
    std::fprintf(stderr, "tavlo-host: interrupted after %lld pictures; nothing written\n",
                 static_cast<long long>(totals.frames));
    // 128 plus 2, the number of SIGINT, as shells report it; SIGTERM ends with the same status.
    return 130;
  }
  // Skipped after a failed transfer, which leaves the .part files to Output's destructor.
  if (!failed && !out.finish(format)) failed = std::string("cannot write to ") + o.out;
  if (failed) {
    std::fprintf(stderr, "tavlo-host: %s\n", failed->c_str());
    return 1;
  }
  json summary{{"clip", clip->name()},
               {"calls", totals.calls},
               {"frames", totals.frames},
               {"videoBytes", totals.videoBytes},
               {"audioFrames", totals.audioFrames},
               {"audioBytes", totals.audioBytes},
               {"endOfMedia", totals.endOfMedia},
               {"firstTimecode", totals.firstTimecode},
               {"lastTimecode", totals.lastTimecode},
               {"picture", format["picture"]},
               {"sound", format["sound"]},
               {"out", o.out}};
  // The same text goes to summary.json and to standard output, and is printed after the file has
  // been written.
  const std::string text = summary.dump(2) + "\n";
  if (!platform::writeFileAtomically(o.out + "/summary.json", text)) {
    std::fprintf(stderr, "tavlo-host: cannot write to %s\n", o.out.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}
