// Ingest throughput of the plug-in's session on a 1080p camera movie made
// here, against the ffmpeg command line decoding the same movie to uyvy422,
// with one thread and with its default threads. The colour conversion against
// memcpy is measured by bench/decode.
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

#include "peers/tavlo-host/HostRecord.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/RunLoop.h"
#include "plugin/Tavlo_IngestObject.h"
#include "tests/decode/support/CommandLineTiming.h"
#include "tests/decode/support/Fixtures.h"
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
  const std::string movie = (keep.empty() ? folder.path() : keep) + "/KV_BENCH.MOV";
  if (keep.empty() || !std::ifstream(movie)) {
    std::printf("making a 1920x1080 29.97p camera movie of %d frames with B-frames and sound...\n", frames);
    cardmaker::MovieSpec spec;
    spec.frames = frames;
    spec.bframes = true;
    if (auto made = cardmaker::makeMovie(spec, movie); !made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
  }
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  struct Pairing {
    const char* label;
    std::vector<std::string> inputOptions, outputOptions;
    uint32_t processors;
  };
  // The command line converts with the session's arithmetic (repeated chroma
  // rows); with one thread it needs one filter thread as well.
  const Pairing pairings[] = {
      {"1 thread", {"-threads", "1"}, {"-filter_threads", "1", "-sws_flags", "neighbor"}, 1},
      {"all processors / default threads", {}, {"-sws_flags", "neighbor"}, processors},
  };
  std::printf(
      "\ningest of %d frames of 1920x1080 to '2vuy' with sound and timecode, %u processors (best of %d)\n",
      frames, processors, kRuns);
  for (const Pairing& p : pairings) {
    double cli = 1e30, ours = 1e30;
    int64_t delivered = 0;
    for (int run = 0; run < kRuns; ++run) {
      cli = std::min(cli, decode_test::commandLineDecodeSeconds(movie, p.inputOptions, p.outputOptions));
      ours = std::min(ours, ingestSeconds(movie, p.processors, delivered));
    }
    std::printf(
        "  %-34s command line %7.1f frames/s, ingest %7.1f frames/s, ratio %.2f (target >= 1: %s)%s\n",
        p.label, frames / cli, delivered / ours, cli / ours, ours <= cli ? "met" : "NOT met",
        delivered == frames ? "" : "  FRAMES MISSING");
  }
  return 0;
}
