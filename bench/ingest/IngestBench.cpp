// Ingest throughput of the plug-in's session on two 1080p movies made here,
// against the ffmpeg command line decoding the same movie to uyvy422 with its
// default conversion (the same bytes as the session's): one thread against
// "-threads 1 -filter_threads 1", all processors against its default threads.
// The easy movie is the plain test pattern; the camera-like one has a
// camera's bit rate (30 Mbit/s), CABAC, B-frames and moving grain over the
// pattern. The colour conversion against memcpy is measured by bench/decode.
//
//   ingest_bench [--frames N] [--keep DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decode_test/CommandLineTiming.h"
#include "decode_test/Fixtures.h"
#include "peers/tavlo-host/HostRecord.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/RunLoop.h"
#include "plugin/Tavlo_IngestObject.h"
#include "tools/cardmaker/MovieFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A whole transfer through a fresh session, as the host makes it: every
// frame with its sound and timecode, every buffer handed back.
double ingestSeconds(const std::string& movie, uint32_t processors, int64_t& frames) {
  Tavlo_IngestObject session;
  session.initialize(nullptr);
  session.setNumberOfProcessors(processors);
  const platform::PlistValue set = tavlo_host::ingestPathSet(movie);
  session.setPathSet(&set, nullptr);
  const MIORADTime64Specification zero{0, 1};
  session.setInPoint(&zero, nullptr);
  session.setOutPoint(&zero, nullptr);
  frames = 0;
  const auto start = Clock::now();
  for (;;) {
    MIORADPlugInMediaSpecifier r{};
    if (session.getNextMedia(&r, nullptr) != 0) break;
    if (r.mVideoData) ++frames;
    const bool ended = r.mEndOfMedia;
    tavlo_host::disposeRecord(r);
    if (ended) break;
  }
  const double elapsed = seconds(start);
  session.cleanup(nullptr);
  return elapsed;
}

constexpr int kRuns = 3;

}  // namespace

int main(int argc, char** argv) {
  platform::RunLoop::main();  // this thread is the main thread the session opens its movie on
  int frames = 300;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  decode_test::TempFolder folder;
  const std::string where = keep.empty() ? folder.path() : keep;
  struct Fixture {
    const char* label;
    std::string path;
    cardmaker::MovieSpec spec;
  };
  std::vector<Fixture> fixtures(2);
  fixtures[0].label = "easy: test pattern";
  fixtures[0].path = where + "/KV_BENCH.MOV";
  fixtures[1].label = "camera-like: 30 Mbit/s, CABAC, moving grain";
  fixtures[1].path = where + "/KV_CAMERA.MOV";
  fixtures[1].spec.detailFilter = "noise=alls=14:allf=t";
  fixtures[1].spec.preset = "veryfast";
  fixtures[1].spec.bitrate = "30M";
  for (Fixture& f : fixtures) {
    f.spec.frames = frames;
    f.spec.bframes = true;
    if (!keep.empty() && std::ifstream(f.path)) continue;
    std::printf("making a 1920x1080 29.97p movie (%s) of %d frames with B-frames and sound...\n", f.label,
                frames);
    if (auto made = cardmaker::makeMovie(f.spec, f.path); !made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
  }
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  struct Pairing {
    const char* label;
    std::vector<std::string> inputOptions, outputOptions;
    uint32_t processors;
    double target;
  };
  // With "-threads 1" alone the command line still filters on every
  // processor: the one-thread pair gives it one filter thread as well.
  const Pairing pairings[] = {
      {"1 thread", {"-threads", "1"}, {"-filter_threads", "1"}, 1, 1.0},
      {"all processors / default threads", {}, {}, processors, 1.5},
  };
  for (const Fixture& f : fixtures) {
    std::printf(
        "\n%s: ingest of %d frames of 1920x1080 to '2vuy' with sound and timecode, %u processors (best of "
        "%d)\n",
        f.label, frames, processors, kRuns);
    for (const Pairing& p : pairings) {
      double cli = 1e30, ours = 1e30;
      int64_t delivered = 0;
      for (int run = 0; run < kRuns; ++run) {
        cli = std::min(cli, decode_test::commandLineDecodeSeconds(f.path, p.inputOptions, p.outputOptions));
        ours = std::min(ours, ingestSeconds(f.path, p.processors, delivered));
      }
      std::printf(
          "  %-34s command line %7.1f frames/s, ingest %7.1f frames/s, ratio %.2f (target >= %.1f: %s)%s\n",
          p.label, frames / cli, delivered / ours, cli / ours, p.target,
          cli / ours >= p.target ? "met" : "NOT met", delivered == frames ? "" : "  FRAMES MISSING");
    }
  }
  return 0;
}
