// Import speed of tavlo-host on a camera-like 1080p card, in frames per
// second of the whole command (plug-in loading and discovery included), on
// one processor and on all of them, beside the ffmpeg command line turning
// the same movie into ProRes 422 with PCM sound.
//
//   import_bench [--frames N] [--clips N] [--keep DIR]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/import/CameraCard.h"
#include "decode_test/Fixtures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";
constexpr int kRuns = 3;

// Seconds a program takes, its output thrown away; with oneProcessor it
// runs on processor 0 only. Negative when it fails.
double timed(const std::vector<std::string>& args, bool oneProcessor) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child inherits the processors it may run on.
  cpu_set_t all, one;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  if (oneProcessor) sched_setaffinity(0, sizeof one, &one);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Put back before the early return below; otherwise later all-processor runs would stay on
  // processor 0.
  if (oneProcessor) sched_setaffinity(0, sizeof all, &all);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno, and then there is no child to
  // wait for.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A signal and a non-zero exit both count as failure, so that a broken run cannot pass for a
  // fast one.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Returns the shortest of kRuns timings, or -1 as soon as one fails. cleanup is removed before
// each run, outside the timed part, so each starts without earlier output; the last run's output
// stays.
double best(const std::vector<std::string>& args, bool oneProcessor, const std::string& cleanup) {
  double b = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    std::error_code ec;
    std::filesystem::remove_all(cleanup, ec);
    const double s = timed(args, oneProcessor);
    if (s < 0) {
      std::fprintf(stderr, "failed: %s\n", args[0].c_str());
      return -1;
    }
    b = std::min(b, s);
  }
  return b;
}

}  // namespace

// Times ffmpeg first and tavlo-host after it for each processor setting, because the ratios divide
// by ffmpeg's rate. A failed benchmark prints 0.0 and does not change the exit status.
int main(int argc, char** argv) {
  int frames = 120, clips = 4;
  std::string keep;
  // Arguments are read as pairs of option and value; a last option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--clips") == 0) clips = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  decode_test::TempFolder folder;
  const std::string card = (keep.empty() ? folder.path() : keep) + "/CARD";
  std::printf("making a card of %d copies of a 1920x1080 29.97p camera movie of %d frames...\n", clips,
              frames);
  auto movie = import_bench::makeCameraCard(card, frames, clips);
  if (!movie) {
    std::fprintf(stderr, "%s\n", movie.error().c_str());
    return 1;
  }
  // Import output goes to the temporary folder even with --keep, which affects the card alone.
  const std::string out = folder.path() + "/out";
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::printf("\n%d clips of %d frames, %u processors, best of %d; frames per second of the whole run\n",
              clips, frames, processors, kRuns);
  for (bool one : {true, false}) {
    const char* label = one ? "one processor" : "all processors";
    const std::string ffmpegOut = folder.path() + "/ffmpeg.mov";
    std::vector<std::string> ffmpeg{"ffmpeg", "-nostdin", "-y", "-v", "error"};
    // ffmpeg applies such options to the next file named: this -threads limits decoding, and the
    // one after -i limits encoding.
    if (one) ffmpeg.insert(ffmpeg.end(), {"-threads", "1"});
    ffmpeg.insert(ffmpeg.end(), {"-i", *movie, "-c:v", "prores_ks", "-c:a", "pcm_s16le"});
    if (one) ffmpeg.insert(ffmpeg.end(), {"-threads", "1", "-filter_threads", "1"});
    ffmpeg.push_back(ffmpegOut);
    const double cli = best(ffmpeg, one, ffmpegOut);
    std::printf("  %-15s ffmpeg -c:v prores_ks -c:a pcm_s16le (one movie) %7.1f frames/s\n", label,
                cli > 0 ? frames / cli : 0.0);
    for (const char* codec : {"prores", "2vuy"}) {
      std::vector<std::string> import{kHost, "import", card, "--out", out, "--codec", codec};
      if (one) import.insert(import.end(), {"--jobs", "1"});
      // Both codecs write to the same folder, which best empties before each run.
      const double ours = best(import, one, out);
      // Counts the frames of the whole card: 4 clips of 120 frames in 8 s are 60 frames/s. If
      // ffmpeg takes 4 s for its one movie, that is 30 frames/s and the ratio is 2.00.
      const double fps = ours > 0 ? double(frames) * clips / ours : 0.0;
      std::printf("  %-15s tavlo-host import --codec %-6s (the card)   %7.1f frames/s, ratio %.2f\n", label,
                  codec, fps, cli > 0 && ours > 0 ? fps / (frames / cli) : 0.0);
    }
  }
  return 0;
}
