/*
 * Imports clips from a card or folder as movies with JSON side-cars. runImport parses the options,
 * collects the plug-in's clips, gives each an output name and its timing, then starts workers that
 * draw jobs from a shared counter. Each job runs as a Transfer, which pulls records from one
 * ingest session into a ClipMovieWriter and returns a ClipOutcome for the summary and exit status.
 * The main thread must run the run loop meanwhile, because the sessions open their movies there.
 * SIGINT and SIGTERM set one shared flag, which the workers and transfers check.
 */
#include "peers/tavlo-host/Import.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "peers/tavlo-host/ClipJson.h"
#include "peers/tavlo-host/ClipTiming.h"
#include "peers/tavlo-host/CommandUsage.h"
#include "peers/tavlo-host/HostPlugin.h"
#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/ImportProgress.h"
#include "peers/tavlo-host/ImportWriter.h"
#include "peers/tavlo-host/PathCheck.h"
#include "peers/tavlo-host/ProResEncoder.h"
#include "peers/tavlo-host/RangeOptions.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/Timecode.h"

using nlohmann::json;
namespace fs = std::filesystem;
using namespace tavlo_host;

namespace {

// Unset values have meanings of their own: no clips means all that are found, no in point means
// the clip's start, and 0 jobs means a number derived from the processors.
struct Options {
  std::string path, out;
  std::vector<std::string> clips;
  std::optional<MIORADTime64Specification> in, outPoint;
  ImportCodec codec = ImportCodec::Uncompressed;
  unsigned jobs = 0;
  bool json = false, verbose = false;
};

// Empty parts are dropped, so "a,,b," gives a and b. After a trailing comma start equals the
// text's size, where substr still returns an empty string instead of throwing; hence the <= in the
// loop.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The status to end with at once (help, or a usage error already told), or
// nothing when the options are good.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o) {
  using platform::OptionValue;
  auto command = platform::parseCommandLine({"tavlo-host", std::string(kCommandUsage) + kImportUsage,
                                             tavlo_host::rangeOptions({{"--clips", OptionValue::Required},
                                                                       {"--codec", OptionValue::Required},
                                                                       {"--jobs", OptionValue::Required},
                                                                       {"--json", OptionValue::None},
                                                                       {"--verbose", OptionValue::None}})},
                                            args);
  if (command.exitStatus) return command.exitStatus;
  auto usage = [](const std::string& why) { return platform::usageError("tavlo-host", why); };
  for (const auto& [name, value] : command.line.options()) {
    if (name == "--json") {
      o.json = true;
      continue;
    }
    if (name == "--verbose") {
      o.verbose = true;
      continue;
    }
    // The two flags declared without a value have already continued the loop. An option added
    // without a value must do the same, or this dereferences nothing.
    const std::string& v = *value;
    if (name == "--out") {
      o.out = v;
    } else if (name == "--clips") {
      o.clips = splitList(v);
      if (o.clips.empty()) return usage("--clips names no clip");
    } else if (name == "--in" || name == "--out-point") {
      MIORADTime64Specification t;
      if (!tavlo_host::parseClipTime(v, t))
        return usage("bad time " + v + " (seconds, as 1.5 or 1001/30000)");
      (name == "--in" ? o.in : o.outPoint) = t;
    } else if (name == "--codec") {
      if (v == "2vuy")
        o.codec = ImportCodec::Uncompressed;
      else if (v == "prores")
        o.codec = ImportCodec::ProRes;
      else
        return usage("unknown codec " + v + " (2vuy or prores)");
    } else if (name == "--jobs") {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // Text after the digits leaves *end non-zero, so "4x" is refused like 0 and 257. As 0 cannot
      // be given, it stays free to mean unset.
      if (v.empty() || *end || n < 1 || n > 256) return usage("bad job count " + v);
      o.jobs = static_cast<unsigned>(n);
    }
  }
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.size() > 1) return usage("unexpected argument '" + operands[1] + "'");
  if (!operands.empty()) o.path = operands[0];
  if (o.path.empty() || o.out.empty()) return usage("import needs a card or folder and --out DIR");
  // The fractions are compared by cross-multiplying, without rounding, in 128 bits. In 3/2 and out
  // 2/1 compare 2 × 2 = 4 with 3 × 1 = 3 and pass; equal points are refused, as the range would be
  // empty. This holds only for positive denominators.
  if (o.in && o.outPoint &&
      static_cast<__int128>(o.outPoint->mNumerator) * o.in->mDenominator <=
          static_cast<__int128>(o.in->mNumerator) * o.outPoint->mDenominator)
    return usage("the out point must come after the in point");
  return std::nullopt;
}

// Links to folders are left out, so the recursion in discover cannot be led round in a circle. The
// names are sorted because a directory is listed in no particular order. A folder that cannot be
// opened counts as empty.
std::vector<std::string> subfolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::error_code dirEc;
    if (e.is_directory(dirEc) && !e.is_symlink(dirEc)) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The extension is compared exactly, so the movies an import writes, which end in ".mov", are not
// taken for camera movies.
std::vector<std::string> movieFiles(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::error_code fileEc;
    if (e.path().extension() == ".MOV" && e.is_regular_file(fileEc)) paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The form in which movie paths are compared: links are resolved as far as the path exists, so a
// file reached by two routes gets one key. Paths from the plug-in and from the folder walk must
// both pass through here before they are compared.
std::string normal(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

// What a transfer needs to know of its clip, filled in on the main thread before any worker
// starts. outBase is the output path without an extension; the transfer adds ".mov" and ".json".
struct Job {
  radhost::ClipRef clip;
  std::string name, moviePath, outBase;
  json properties;
  ClipTiming timing;
  ClipMetadata metadata;
};

// Folders a host would offer the plug-in: the one given and the folders
// below it (cards copied into a folder, a card's own sub-folders), but not
// inside "DCIM", which the plug-in reads itself. Movies seen on the way are
// kept to report those the plug-in does not list.
struct Discovery {
  std::vector<radhost::VolumeRef> volumes;
  std::vector<std::string> movies;
};

// depth is the number of levels still to descend: called with 4, it offers the folder itself and
// up to four levels below it. Movies under DCIM are gathered from its direct sub-folders whatever
// the depth. The same clip may turn up through more than one volume; runImport sorts that out.
void discover(radhost::MIORADPlugin& plugin, const fs::path& folder, int depth, Discovery& d) {
  if (auto volume = plugin.volumeWithPath(folder.string(), nullptr)) d.volumes.push_back(volume);
  for (const std::string& m : movieFiles(folder)) d.movies.push_back(m);
  for (const std::string& sub : subfolders(folder)) {
    if (sub.starts_with(".")) continue;
    if (sub == "DCIM") {
      for (const std::string& inner : subfolders(folder / sub))
        for (const std::string& m : movieFiles(folder / sub / inner)) d.movies.push_back(m);
      continue;
    }
    if (depth > 0) discover(plugin, folder / sub, depth - 1, d);
  }
}

// Makes a clip name usable as a single file name: "A/B" becomes "A_B", and a leading dot gets an
// underscore before it, so that ".." cannot name the parent folder. Different names can come out
// equal, so the caller still has to check for duplicates.
std::string safeName(std::string name) {
  // Without the cast, the bytes of a non-ASCII UTF-8 character would be negative where char is
  // signed, and would be replaced as control characters.
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
  return name;
}

// Set by SIGINT and SIGTERM, read by every transfer between two deliveries
// (a lock-free atomic is safe to store from a signal handler).
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void onInterrupt(int) { gInterrupted = true; }

// Carries one clip from its session to a finished movie and side-car. An object is good for one
// run, since the frame count and durations add up and are not reset. It keeps references to the
// options, job and progress, which must outlive it.
class Transfer {
 public:
  Transfer(const Options& o, Job& job, size_t index, ImportProgress& progress, int encoderThreads)
      : o_(o), job_(job), index_(index), progress_(progress), encoderThreads_(encoderThreads) {}

  ClipOutcome run() {
    outcome_.name = job_.name;
    outcome_.clipID = job_.clip->clipID();
    outcome_.source = job_.moviePath;
    outcome_.expectedFrames = job_.timing.frames;
    progress_.started(index_);
    const auto start = ImportProgress::Clock::now();
    // transfer returns the reason for a failure, so a value here means it failed and nothing means
    // success.
    if (auto why = transfer()) {
      // Once the flag is set, a failure counts as an interruption whatever its reason. A transfer
      // that still completes stays "ok".
      outcome_.status = gInterrupted ? "interrupted" : "failed";
      outcome_.reason = gInterrupted ? "" : *why;
      outcome_.movie.clear();
      outcome_.sidecar.clear();
    } else {
      outcome_.status = "ok";
    }
    outcome_.transfer = std::chrono::duration<double>(ImportProgress::Clock::now() - start).count();
    progress_.finished(index_, outcome_);
    return outcome_;
  }

 private:
  std::optional<std::string> transfer() {
    if (!job_.timing.timeScale) return std::string("the clip's movie cannot be opened");
    radhost::MIORADIngestObject* session = job_.clip->ingestObject();
    if (!session) return std::string("the clip offers no ingest session");
    const std::string moviePath = job_.outBase + ".mov", sidecarPath = job_.outBase + ".json";
    auto writer = ClipMovieWriter::create(moviePath, o_.codec, job_.timing.timeScale, encoderThreads_);
    if (!writer) return writer.error();
    const MIORADTime64Specification zero{0, 1};
    // An in point is set even when none was asked for, as 0/1, the clip's start.
    if (session->setInPoint(o_.in ? &*o_.in : &zero, nullptr) != 0)
      return std::string("the session refuses the in point");
    if (o_.outPoint && session->setOutPoint(&*o_.outPoint, nullptr) != 0)
      return std::string("the session refuses the out point");
    session->start(nullptr);
    auto why = deliveries(*session, **writer);
    // The session is wound down in this order whether or not the deliveries failed; why is looked
    // at only afterwards, so an error cannot skip these calls.
    session->stop(nullptr);
    session->teardown(nullptr);
    session->cleanup(nullptr);
    if (why) return why;
    if (outcome_.frames == 0) return std::string("the plug-in delivered no picture");
    // The count worked out beforehand from the clip's movie is the measure: an early but orderly
    // end of the media is still a failure. These checks stand before finish, so a short or
    // interrupted movie is not completed.
    if (outcome_.frames < job_.timing.frames)
      return "the plug-in ended the media after " + std::to_string(outcome_.frames) + " of " +
             std::to_string(job_.timing.frames) + " frames";
    if (gInterrupted) return std::string("interrupted");
    if (auto done = (*writer)->finish(job_.metadata); !done) return done.error();
    outcome_.movie = moviePath;
    // The durations are in the clip's time scale: 300 frames of 1001 units at 30000 make 300300 /
    // 30000 = 10.01 seconds.
    outcome_.seconds = double(videoUnits_) / job_.timing.timeScale;
    json sidecar = job_.properties;
    sidecar["import"] = {
        {"movie", fs::path(moviePath).filename().string()},
        {"source", job_.moviePath},
        {"codec", o_.codec == ImportCodec::ProRes ? "apcn" : "2vuy"},
        {"frames", outcome_.frames},
        {"duration", outcome_.seconds},
        {"timecodeIn", outcome_.timecodeIn},
        {"timecodeOut", outcome_.timecodeOut},
        {"inPoint", o_.in ? json{o_.in->mNumerator, o_.in->mDenominator} : json(nullptr)},
        {"outPoint", o_.outPoint ? json{o_.outPoint->mNumerator, o_.outPoint->mDenominator} : json(nullptr)}};
    if (auto written = platform::writeFileAtomically(sidecarPath, sidecar.dump(2) + "\n"); !written) {
      // A movie without its side-car is not an import to report as done.
      std::error_code ec;
      fs::remove(moviePath, ec);
      return written.error();
    }
    outcome_.sidecar = sidecarPath;
    return std::nullopt;
  }

  // The host's loop: one record per call, every buffer handed back, until
  // the end of the media or the out point.
  std::optional<std::string> deliveries(radhost::MIORADIngestObject& session, ClipMovieWriter& writer) {
    for (;;) {
      if (gInterrupted) return std::string("interrupted");
      // Starting from all zeros lets disposeRecord skip whatever the call did not fill in, also
      // when it answers with an error.
      MIORADPlugInMediaSpecifier r{};
      const int32_t status = session.getNextMedia(&r, nullptr);
      if (status != 0) {
        disposeRecord(r);
        return "the plug-in's getNextMedia answered status " + std::to_string(status);
      }
      std::optional<std::string> failed;
      // Only noted here: the record that ends the media may still carry a picture or sound, which
      // is written before the loop is left.
      bool stop = r.mEndOfMedia != 0;
      // The output time counts from the in-point frame, and pastOutPoint adds that frame's own
      // time back. The sound of such a record is dropped along with its picture.
      if (r.mVideoData && job_.timing.pastOutPoint(r.mVideoOutputTime, o_.outPoint)) {
        // The frame starts at or after the out point: the transfer is over.
        stop = true;
      } else {
        if (r.mVideoData) {
          if (auto s = writer.addPicture(r); !s) failed = s.error();
          ++outcome_.frames;
          videoUnits_ += r.mVideoDuration;
          if (r.mTimecodePresent) {
            const std::string tc =
                timecodeText(r.mTimecodeFrameNumber, r.mTimecodeFramesPerSecond, r.mTimecodeDropFrame != 0);
            // The first timecode is kept while timecodeOut is overwritten at each frame, so it
            // ends as that of the last frame imported, not of the one after it.
            if (outcome_.timecodeIn.empty()) outcome_.timecodeIn = tc;
            outcome_.timecodeOut = tc;
            writer.noteTimecode(r);
          }
          progress_.advanced(index_, outcome_.frames);
        }
        if (!failed) {
          if (auto s = writer.addSound(r); !s) failed = s.error();
        }
      }
      // Reached after a failed write and at the out point as well, so the buffers go back to the
      // plug-in before any return and before the next getNextMedia.
      disposeRecord(r);
      if (failed) return failed;
      if (stop) return std::nullopt;
    }
  }

  const Options& o_;
  Job& job_;
  size_t index_;
  ImportProgress& progress_;
  int encoderThreads_;
  ClipOutcome outcome_;
  int64_t videoUnits_ = 0;
};

int fail(const std::string& why) {
  std::fprintf(stderr, "tavlo-host: %s\n", why.c_str());
  return 1;
}

}  // namespace

// Parses into options that are thrown away, so the arguments can be judged without a plug-in at
// hand. runImport parses them again for itself.
std::optional<int> checkImportOptions(const std::vector<std::string>& args) {
  Options o;
  return parseOptions(args, o);
}

int runImport(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args) {
  // Read before anything else, so that it lies before the creation of any file of this run; the
  // clean-up of abandoned parts below is given it to tell old from new.
  struct timespec started {};
  ::clock_gettime(CLOCK_REALTIME, &started);
  Options o;
  if (auto exit = parseOptions(args, o)) return *exit;
  setCodecLogVerbose(o.verbose);

  // A movie file stands for its folder, narrowed to that one movie.
  if (auto problem = tavlo_host::pathProblem(o.path)) return fail(*problem);
  std::error_code ec;
  fs::path root = o.path;
  if (fs::is_regular_file(root, ec)) {
    // The file name is one of the three things a wanted clip is matched by below. If --clips was
    // given too, that list decides and the movie only supplies the folder.
    if (o.clips.empty()) o.clips.push_back(root.filename().string());
    // A bare "x.MOV" has an empty parent path; made absolute first, it yields the current folder.
    root = fs::absolute(root).parent_path();
  } else if (!fs::is_directory(root, ec)) {
    return fail(o.path + " is not a folder or a movie");
  }
  Discovery found;
  discover(plugin, root, 4, found);

  std::vector<Job> jobs;
  std::set<std::string> listed;
  for (const auto& volume : found.volumes) {
    auto clips = plugin.clipsForVolume(volume);
    if (!clips) continue;
    for (const auto& clip : *clips) {
      Job job;
      job.clip = clip;
      job.moviePath = moviePathOf(*clip);
      // insert reports false for a movie already seen through another volume, so each movie
      // becomes one job. The set is used again below to find movies that no clip claimed.
      if (!listed.insert(normal(job.moviePath)).second) continue;
      job.name = clip->name();
      jobs.push_back(std::move(job));
    }
  }
  std::vector<ClipOutcome> unlisted;
  if (o.clips.empty()) {
    for (const std::string& m : found.movies) {
      if (listed.count(normal(m))) continue;
      ClipOutcome u;
      u.name = fs::path(m).stem().string();
      u.source = m;
      u.status = "not a clip";
      u.reason = "the plug-in does not list " + m;
      unlisted.push_back(u);
    }
  } else {
    std::vector<Job> chosen;
    for (const std::string& wanted : o.clips) {
      auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) {
        return j.name == wanted || j.clip->clipID() == wanted || fs::path(j.moviePath).filename() == wanted;
      });
      // One unknown name ends the whole import, and does so before the output folder is created.
      if (it == jobs.end()) return fail("no clip " + wanted + " in " + o.path);
      // A clip asked for twice, say by its name and by its ID, is taken once; two jobs would write
      // the same footage under two names.
      if (std::none_of(chosen.begin(), chosen.end(),
                       [&](const Job& j) { return j.moviePath == it->moviePath; }))
        chosen.push_back(*it);
    }
    jobs = std::move(chosen);
  }
  // With unlisted movies alone the run goes on without jobs, so that they are reported and the
  // status shows the failure.
  if (jobs.empty() && unlisted.empty()) return fail("no clips of this plug-in in " + o.path);

  fs::create_directories(o.out, ec);
  if (ec) return fail("cannot make the folder " + o.out + ": " + ec.message());
  if (!fs::is_directory(o.out, ec)) return fail("cannot make the folder " + o.out + ": Not a directory");
  // An import killed before it could remove its unfinished movies left them
  // here; none of this run's own has been started yet.
  if (int removed = platform::movie::MovieFileWriter::removeAbandonedParts(o.out, started); removed > 0)
    std::fprintf(stderr, "tavlo-host: removed %d unfinished movie file(s) of an earlier import\n", removed);
  std::set<std::string> taken;
  for (Job& job : jobs) {
    std::string base = safeName(job.name);
    // Suppose three clips are called C1, on reels A, B and B. The first becomes C1, the second
    // C1-B; for the third both are taken, so the counter gives C1-2. Names are made unique only
    // among the clips of this run.
    if (taken.count(base)) base = safeName(job.name + "-" + job.clip->reelName());
    for (int n = 2; taken.count(base); ++n) base = safeName(job.name) + "-" + std::to_string(n);
    taken.insert(base);
    job.outBase = (fs::path(o.out) / base).string();
    job.timing = clipTiming(*job.clip, o.in, o.outPoint);
    job.properties = clipJson(*job.clip);
    job.metadata.name = job.name;
    job.metadata.reelName = job.clip->reelName();
    job.metadata.manufacturer = job.clip->deviceManufacturer();
    job.metadata.model = job.clip->deviceModelName().value_or("");
    job.metadata.serialNumber = job.clip->deviceSerialNumber().value_or("");
    job.metadata.settings = settingsText(*job.clip);
    job.metadata.creationDate = job.clip->creationDate();
  }

  // hardware_concurrency may answer 0 when the number is not known.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // With 16 processors and 10 clips, 16 / 4 = 4 workers run, each with 16 / 4 = 4 encoder threads;
  // with 2 clips it is 2 workers and 8 threads. Without jobs there is still one worker, because
  // the last worker to leave is what ends the run loop.
  const unsigned parallel = std::max(1u, std::min<unsigned>(static_cast<unsigned>(jobs.size()),
                                                            o.jobs ? o.jobs : std::max(1u, processors / 4)));
  const int encoderThreads = static_cast<int>(std::max(1u, processors / parallel));
  std::vector<std::string> names;
  std::vector<int64_t> expected;
  for (const Job& j : jobs) {
    names.push_back(j.name);
    expected.push_back(j.timing.frames);
  }
  const auto style = o.json                  ? ImportProgress::Style::Json
                     : isatty(STDERR_FILENO) ? ImportProgress::Style::Terminal
                                             : ImportProgress::Style::Lines;
  ImportProgress progress(style, names, expected);

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {
  }, oldTerm{};
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);

  // The sessions open their movies on the main thread: it runs the run loop
  // while workers transfer, one session each, and a drawer shows progress.
  std::vector<ClipOutcome> outcomes(jobs.size());
  // Filled in beforehand, so that a clip no worker reaches after an interrupt still goes to the
  // summary with its name and source.
  for (size_t i = 0; i < jobs.size(); ++i) {
    outcomes[i].name = jobs[i].name;
    outcomes[i].source = jobs[i].moviePath;
    outcomes[i].expectedFrames = jobs[i].timing.frames;
  }
  std::atomic<size_t> next{0};
  std::atomic<unsigned> running{parallel};
  std::atomic<bool> allDone{false};
  platform::RunLoop& loop = platform::RunLoop::main();
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      // fetch_add gives each index to one worker only, and each writes only its own element of
      // outcomes, so no lock is needed as long as the vector is not resized. The flag is tested
      // first, so an interrupt stops new clips from being started.
      for (size_t i; !gInterrupted && (i = next.fetch_add(1)) < jobs.size();)
        outcomes[i] = Transfer(o, jobs[i], i, progress, encoderThreads).run();
      // The decrement is atomic, so exactly one worker sees 0: the last. It stops the drawer
      // through allDone and has the loop terminated on the main thread.
      if (--running == 0) {
        allDone = true;
        loop.performOnMainThread([&loop] { loop.terminate(); }, false);
      }
    });
  }
  std::thread drawer([&] {
    const auto interval = std::chrono::milliseconds(o.json ? 500 : 200);
    while (!allDone) {
      progress.draw();
      // The wait is cut into 20 ms steps, 10 of them for 200 ms, so that the drawer notices the
      // end soon and the join below is not held up for a whole interval.
      for (auto waited = std::chrono::milliseconds(0); waited < interval && !allDone;
           waited += std::chrono::milliseconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  loop.run();
  // The outcomes may be read and extended only after these joins; until then the workers may still
  // be writing to them.
  for (auto& w : workers) w.join();
  drawer.join();
  // Read once, so that the summary, the closing message and the exit status agree.
  const bool interrupted = gInterrupted;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);

  outcomes.insert(outcomes.end(), unlisted.begin(), unlisted.end());
  progress.summary(outcomes, interrupted);
  bool anyFailed = false;
  for (const auto& outcome : outcomes) {
    if (outcome.ok()) continue;
    // Clips that were interrupted or never started are not counted as failures; the interrupt has
    // its own message and status below.
    if (outcome.status == "failed" || outcome.status == "not a clip") {
      anyFailed = true;
      std::fprintf(stderr, "tavlo-host: %s (%s) %s: %s\n", outcome.name.c_str(), outcome.source.c_str(),
                   outcome.status == "failed" ? "failed" : "was not imported", outcome.reason.c_str());
    }
  }
  if (interrupted) {
    std::string done;
    for (const auto& outcome : outcomes)
      if (outcome.ok()) done += (done.empty() ? "" : ", ") + outcome.name;
    std::fprintf(stderr, "tavlo-host: interrupted; imported: %s\n", done.empty() ? "none" : done.c_str());
    // 128 plus the number of SIGINT, 2, as shells report it. It is returned after SIGTERM too, and
    // takes precedence over the 1 for failed clips.
    return 130;
  }
  return anyFailed ? 1 : 0;
}
