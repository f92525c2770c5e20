// Decoding and colour-correction throughput of the decode layer on a 1080p
// movie made here, against the ffmpeg command line decoding the same movie to
// uyvy422 and against memcpy of a picture-sized buffer.
//
//   decode_bench [--frames N] [--keep DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/decode/ColorConversion.h"
#include "platform/decode/ParallelConversion.h"
#include "tests/decode/support/AvformatSource.h"
#include "tests/decode/support/Fixtures.h"
#include "tests/decode/support/Harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace decode_test;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Best of three runs: the least disturbed by whatever else the machine does.
template <typename F>
double bestOf3(F&& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, run());
  return best;
}

double commandLineSeconds(const std::string& movie, bool oneThread) {
  return bestOf3([&] {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    if (oneThread) argv.insert(argv.end(), {"-threads", "1"});
    argv.insert(argv.end(), {"-i", movie, "-f", "rawvideo", "-pix_fmt", "uyvy422", "-y", "/dev/null"});
    const auto start = Clock::now();
    if (auto ran = runProgram(argv); !ran) std::fprintf(stderr, "%s\n", ran.error().c_str());
    return seconds(start);
  });
}

// Every sample in decode order, the ingest's pattern, through a fresh session.
double sessionSeconds(AvformatSource& source, uint32_t threads, int64_t& delivered) {
  return bestOf3([&] {
    platform::decode::SessionOptions options;
    options.decoderThreads = threads;
    Harness harness(source, options);
    delivered = 0;
    const auto start = Clock::now();
    for (int64_t s = 1; s <= source.sampleCount(); ++s) {
      if (harness.picture(s)) ++delivered;
    }
    return seconds(start);
  });
}

double perPicture(int repeats, const std::function<void()>& work) {
  return bestOf3([&] {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) work();
    return seconds(start) / repeats;
  });
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  TempFolder folder;
  const std::string movie = (keep.empty() ? folder.path() : keep) + "/bench1080.mov";
  if (keep.empty() || !std::ifstream(movie)) {
    std::printf("making a 1920x1080 movie of %d frames with B-frames...\n", frames);
    MovieSpec spec{1920, 1080, frames, 30, 2, 30, "fast"};
    if (auto made = makeMovie(movie, spec); !made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
  }
  auto source = AvformatSource::open(movie);
  if (!source) {
    std::fprintf(stderr, "%s\n", source.error().c_str());
    return 1;
  }
  const double count = static_cast<double>((*source)->sampleCount());
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());

  int64_t delivered1 = 0, deliveredN = 0;
  const double cli1 = commandLineSeconds(movie, true);
  const double ours1 = sessionSeconds(**source, 1, delivered1);
  const double cliN = commandLineSeconds(movie, false);
  const double oursN = sessionSeconds(**source, 0, deliveredN);
  std::printf("\ndecode + conversion to 2vuy, %.0f frames of 1920x1080\n", count);
  std::printf("  command line, -threads 1        %8.1f frames/s\n", count / cli1);
  std::printf("  session, 1 thread               %8.1f frames/s  ratio %.2f (target >= 1: %s)%s\n",
              delivered1 / ours1, cli1 / ours1, verdict(ours1 <= cli1), delivered1 == count ? "" : "  frames missing");
  std::printf("  command line, default threads   %8.1f frames/s\n", count / cliN);
  std::printf("  session, %2u processors          %8.1f frames/s  ratio %.2f (target >= 1: %s)%s\n", processors,
              deliveredN / oursN, cliN / oursN, verdict(oursN <= cliN), deliveredN == count ? "" : "  frames missing");

  const uint32_t width = 1920, height = 1080, bytesPerRow = width * 2;
  std::vector<uint8_t> picture(size_t(bytesPerRow) * height), copy(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  const int repeats = 100;
  const double copyTime = perPicture(repeats, [&] { std::memcpy(copy.data(), picture.data(), picture.size()); });
  const double singleTime =
      perPicture(repeats, [&] { convertYCbCr422CorloSpace(picture.data(), width, height, bytesPerRow); });
  const double parallelTime = perPicture(repeats, [&] {
    platform::decode::convertPictureInParallel(picture.data(), width, height, bytesPerRow, processors);
  });
  const double gb = picture.size() / 1e9;
  std::printf("\ncolour conversion of one 1920x1080 picture (%zu bytes)\n", picture.size());
  std::printf("  memcpy                          %8.2f GB/s  %7.3f ms\n", gb / copyTime, copyTime * 1e3);
  std::printf("  conversion, 1 thread            %8.2f GB/s  %7.3f ms  %.2fx memcpy time\n", gb / singleTime,
              singleTime * 1e3, singleTime / copyTime);
  std::printf("  conversion, %2u processors       %8.2f GB/s  %7.3f ms  %.2fx memcpy time (target <= 2: %s)\n",
              processors, gb / parallelTime, parallelTime * 1e3, parallelTime / copyTime,
              verdict(parallelTime <= 2 * copyTime));
  return 0;
}
