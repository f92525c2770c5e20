// The "tavlo" producer played by melt with the null consumer as fast as it
// goes, against the framework's own libavformat producer on the same movie
// (the editors' usual way in), on one processor (taskset) and on all; then
// the time of a random seek (seek, then the frame's picture) of each, in
// process through the framework's library.
//
//   mlt_bench [--frames N] [--seeks N] [--keep DIR]
#include <framework/mlt.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decode_test/Fixtures.h"
#include "tools/cardmaker/MovieFixture.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One whole play through melt; a negative time when melt failed. The null
// consumer renders each frame's picture and sound only from its read-ahead
// thread (real_time -1: one thread, no frame dropped); it stops at the end.
double playSeconds(const std::string& producer, const std::vector<std::string>& producerArgs,
                   bool oneProcessor) {
  std::vector<std::string> argv;
  if (oneProcessor) argv.insert(argv.end(), {"taskset", "-c", "0"});
  argv.insert(argv.end(), {"melt", "-quiet", producer});
  argv.insert(argv.end(), producerArgs.begin(), producerArgs.end());
  argv.insert(argv.end(), {"-consumer", "null", "real_time=-1", "terminate_on_pause=1"});
  const auto start = Clock::now();
  auto run = cardmaker::runProgram(argv);
  const double elapsed = seconds(start);
  if (run.status != 0) {
    std::fprintf(stderr, "melt failed (%d): %s\n", run.status, run.errors.c_str());
    return -1;
  }
  return elapsed;
}

// Mean milliseconds of a seek to a random position and its picture.
double seekMilliseconds(mlt_profile profile, const char* service, const std::string& resource, int seeks,
                        int frames) {
  mlt_producer producer = mlt_factory_producer(profile, service, resource.c_str());
  if (!producer) return -1;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> position(0, frames - 1);
  double total = 0;
  for (int i = 0; i < seeks; ++i) {
    const int p = position(random);
    const auto start = Clock::now();
    mlt_producer_seek(producer, p);
    mlt_frame frame = nullptr;
    mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0);
    mlt_image_format format = mlt_image_yuv422;
    int width = 1920, height = 1080;
    uint8_t* image = nullptr;
    const bool ok = frame && mlt_frame_get_image(frame, &image, &format, &width, &height, 0) == 0 && image;
    total += seconds(start);
    if (frame) mlt_frame_close(frame);
    if (!ok) {
      mlt_producer_close(producer);
      return -1;
    }
  }
  mlt_producer_close(producer);
  return total / seeks * 1000;
}

constexpr int kRuns = 3;

}  // namespace

int main(int argc, char** argv) {
  int frames = 300, seeks = 40;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seeks") == 0) seeks = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  ::setenv("MLT_REPOSITORY", MLT_MODULES, 1);
  decode_test::TempFolder folder;
  const std::string where = keep.empty() ? folder.path() : keep;
  const std::string movie = where + "/CARD/DCIM/100KORVD/KV_CAMERA.MOV";
  if (!std::ifstream(movie)) {
    cardmaker::MovieSpec spec;
    spec.frames = frames;
    spec.bframes = true;
    spec.detailFilter = "noise=alls=14:allf=t";
    spec.preset = "veryfast";
    spec.bitrate = "30M";
    std::printf(
        "making a camera-like 1920x1080 29.97p movie (30 Mbit/s, CABAC, B-frames, grain, sound) of %d "
        "frames...\n",
        frames);
    auto bytes = cardmaker::makeMovieBytes(spec);
    if (!bytes || !cardmaker::makeClip(where + "/CARD/DCIM/100KORVD", "KV_CAMERA", bytes.value(), {})) {
      std::fprintf(stderr, "cannot make the movie: %s\n",
                   bytes ? "cannot write the clip" : bytes.error().c_str());
      return 1;
    }
  }
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  struct Pairing {
    const char* label;
    bool oneProcessor;
    std::vector<std::string> avformatArgs;
  };
  // The framework's producer decodes on one thread unless told: on all
  // processors it is given a decoding thread for each.
  const Pairing pairings[] = {
      {"1 processor (taskset)", true, {"threads=1"}},
      {"all processors", false, {"threads=" + std::to_string(processors)}},
  };
  std::printf(
      "\nplaying %d frames of 1920x1080 with sound through melt's null consumer, %u processors (best of "
      "%d)\n",
      frames, processors, kRuns);
  for (const Pairing& p : pairings) {
    double ours = 1e30, theirs = 1e30;
    for (int run = 0; run < kRuns; ++run) {
      const double t = playSeconds("tavlo:" + movie, {}, p.oneProcessor);
      const double a = playSeconds("avformat:" + movie, p.avformatArgs, p.oneProcessor);
      if (t < 0 || a < 0) return 1;
      ours = std::min(ours, t);
      theirs = std::min(theirs, a);
    }
    std::printf("  %-24s tavlo %7.1f frames/s, avformat %7.1f frames/s, ratio %.2f (target >= 1.0: %s)\n",
                p.label, frames / ours, frames / theirs, theirs / ours,
                theirs / ours >= 1.0 ? "met" : "NOT met");
  }

  mlt_repository repository = mlt_factory_init(nullptr);
  if (!repository) {
    std::fprintf(stderr, "the framework does not start\n");
    return 1;
  }
  mlt_profile profile = mlt_profile_init("atsc_1080p_2997");
  const double ours = seekMilliseconds(profile, "tavlo", movie, seeks, frames);
  const double theirs = seekMilliseconds(profile, "avformat", movie, seeks, frames);
  std::printf("\nrandom seek and picture, mean of %d: tavlo %.1f ms, avformat %.1f ms\n", seeks, ours,
              theirs);
  mlt_profile_close(profile);
  mlt_factory_close();
  return ours < 0 || theirs < 0 ? 1 : 0;
}
