// Decoding and colour-correction throughput of the decode layer on two 1080p
// movies made here (the plain test pattern, and a camera-like one: 30 Mbit/s,
// CABAC, B-frames, moving grain), against the ffmpeg command line decoding
// the same movie to uyvy422 with the same conversion, and against memcpy of a
// picture-sized buffer.
//
//   decode_bench [--frames N] [--keep DIR] [--colour-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decode_test/AvformatSource.h"
#include "decode_test/CommandLineTiming.h"
#include "decode_test/Fixtures.h"
#include "decode_test/Harness.h"
#include "platform/decode/ColorConversion.h"
#include "platform/decode/ParallelConversion.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace decode_test;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Every sample in decode order, the ingest's pattern, through a fresh
// session; the picture is copied out of the callback as the plug-in does.
// One run each: the caller alternates them with the command line's.
double sessionSeconds(AvformatSource& source, uint32_t decoderThreads, uint32_t conversionThreads,
                      platform::decode::ChromaUpsampling chroma, int64_t& delivered) {
  platform::decode::SessionOptions options;
  options.decoderThreads = decoderThreads;
  options.chroma = chroma;
  options.conversionThreads = conversionThreads;
  Harness harness(source, options);
  FrameRecord record;
  delivered = 0;
  const auto start = Clock::now();
  for (int64_t s = 1; s <= source.sampleCount(); ++s) {
    if (harness.decode(s, record)) ++delivered;
  }
  return seconds(start);
}

struct Pairing {
  const char* label;
  std::vector<std::string> inputOptions, outputOptions;
  uint32_t decoderThreads, conversionThreads;  // 0: one per processor
  platform::decode::ChromaUpsampling chroma;
  double target;  // the ratio to reach; 0: none
};

// The median of many single timings: one picture's time, unmoved by the
// occasional run that the machine's other work delays.
double perPicture(int repeats, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(seconds(start));
  }
  std::nth_element(times.begin(), times.begin() + repeats / 2, times.end());
  return times[repeats / 2];
}

constexpr int kRuns = 5;

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  std::string keep;
  bool colourOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--colour-only") == 0) {
      colourOnly = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--frames") == 0) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--keep") == 0) {
      keep = argv[++i];
    }
  }
  TempFolder folder;
  const std::string where = keep.empty() ? folder.path() : keep;
  struct Fixture {
    const char* label;
    std::string path;
    MovieSpec spec;
  };
  Fixture fixtures[] = {
      {"easy: test pattern", where + "/bench1080.mov",
       MovieSpec{1920, 1080, frames, 30, 2, 30, "fast", "", ""}},
      {"camera-like: 30 Mbit/s, CABAC, moving grain", where + "/camera1080.mov",
       MovieSpec{1920, 1080, frames, 30, 2, 12, "veryfast", "noise=alls=14:allf=t", "30M"}},
  };
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  using platform::decode::ChromaUpsampling;
  // The command line converts with the same arithmetic as the session in
  // each pair: bicubic chroma by default, the product's; repeated chroma only
  // when asked for. With "-threads 1" alone the command line still filters on
  // every processor: the one-thread pairs give it one filter thread as well.
  const std::vector<std::string> oneFilterThread = {"-filter_threads", "1"};
  const std::vector<std::string> repeat = {"-filter_threads", "1", "-sws_flags", "neighbor"};
  const Pairing pairings[] = {
      {"1 thread, bicubic chroma", {"-threads", "1"}, oneFilterThread, 1, 1, ChromaUpsampling::Bicubic, 1.0},
      {"all processors, bicubic chroma", {}, {}, 0, 0, ChromaUpsampling::Bicubic, 1.5},
      {"1 thread, repeated chroma", {"-threads", "1"}, repeat, 1, 1, ChromaUpsampling::Repeat, 0},
      {"all processors, repeated chroma", {}, {"-sws_flags", "neighbor"}, 0, 0, ChromaUpsampling::Repeat, 0},
  };
  for (const Fixture& f : fixtures) {
    if (colourOnly) break;
    if (keep.empty() || !std::ifstream(f.path)) {
      std::printf("making a 1920x1080 movie (%s) of %d frames with B-frames...\n", f.label, frames);
      if (auto made = makeMovie(f.path, f.spec); !made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
      }
    }
    auto source = AvformatSource::open(f.path);
    if (!source) {
      std::fprintf(stderr, "%s\n", source.error().c_str());
      return 1;
    }
    const double count = static_cast<double>((*source)->sampleCount());
    std::printf(
        "\n%s: decode + conversion to 2vuy, %.0f frames of 1920x1080, %u processors (best of %d runs)\n",
        f.label, count, processors, kRuns);
    for (const Pairing& p : pairings) {
      // Alternating runs see the same background load; the best of each counts.
      int64_t delivered = 0;
      double cli = 1e30, ours = 1e30;
      for (int run = 0; run < kRuns; ++run) {
        cli = std::min(cli, decode_test::commandLineDecodeSeconds(f.path, p.inputOptions, p.outputOptions));
        ours = std::min(ours,
                        sessionSeconds(**source, p.decoderThreads, p.conversionThreads, p.chroma, delivered));
      }
      char target[48] = "";
      if (p.target > 0) {
        std::snprintf(target, sizeof target, "  (target >= %.1f: %s)", p.target,
                      verdict(cli / ours >= p.target));
      }
      std::printf("  %-34s command line %7.1f frames/s, session %7.1f frames/s, ratio %.2f%s%s\n", p.label,
                  count / cli, delivered / ours, cli / ours, target,
                  delivered == count ? "" : "  FRAMES MISSING");
    }
  }

  const uint32_t width = 1920, height = 1080, bytesPerRow = width * 2;
  std::vector<uint8_t> picture(size_t(bytesPerRow) * height), copy(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  const int repeats = 301;
  const double copyTime =
      perPicture(repeats, [&] { std::memcpy(copy.data(), picture.data(), picture.size()); });
  const double singleTime =
      perPicture(repeats, [&] { convertYCbCr422CorloSpace(picture.data(), width, height, bytesPerRow); });
  const double parallelTime = perPicture(repeats, [&] {
    platform::decode::convertPictureInParallel(picture.data(), width, height, bytesPerRow, processors);
  });
  const double gb = picture.size() / 1e9;
  std::printf("\ncolour conversion of one 1920x1080 picture (%zu bytes)\n", picture.size());
  std::printf("  memcpy                          %8.2f GB/s  %7.3f ms\n", gb / copyTime, copyTime * 1e3);
  std::printf("  conversion, 1 thread            %8.2f GB/s  %7.3f ms  %.2fx memcpy time (target <= 4: %s)\n",
              gb / singleTime, singleTime * 1e3, singleTime / copyTime, verdict(singleTime <= 4 * copyTime));
  std::printf(
      "  conversion, %2u processors       %8.2f GB/s  %7.3f ms  %.2fx memcpy time (target <= 1.25: %s)\n",
      processors, gb / parallelTime, parallelTime * 1e3, parallelTime / copyTime,
      verdict(parallelTime <= 1.25 * copyTime));
  using platform::decode::ColorKernel;
  const std::pair<const char*, ColorKernel> kernels[] = {
      {"scalar", ColorKernel::Scalar},          {"AVX2", ColorKernel::Avx2},
      {"AVX-512", ColorKernel::Avx512},         {"table", ColorKernel::Table},
      {"table SSSE3", ColorKernel::TableSsse3}, {"exact AVX2", ColorKernel::ExactAvx2}};
  for (const auto& [name, kernel] : kernels) {
    if (!platform::decode::colorKernelAvailable(kernel)) continue;
    const double t = perPicture(repeats / 3, [&, kernel = kernel] {
      platform::decode::convertYCbCr422With(kernel, picture.data(), height, bytesPerRow);
    });
    std::printf("  %-11s kernel, 1 thread        %8.2f GB/s  %7.3f ms  %.2fx memcpy time\n", name, gb / t,
                t * 1e3, t / copyTime);
  }
  return 0;
}
