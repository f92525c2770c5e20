// cardmaker: makes camera movies and cards for tests and the demo.
//   cardmaker card FOLDER            a demo card with three clips
//   cardmaker movie FILE [options]   one camera movie
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cardmaker/MovieFixture.h"

namespace {

int usage(FILE* to) {
  std::fprintf(to,
               "usage: cardmaker card FOLDER\n"
               "       cardmaker movie FILE [--size WxH] [--rate R] [--frames N] [--bframes]\n"
               "                 [--no-audio] [--timecode TC] [--half-rate-timecode] [--timescale N]\n"
               "                 [--model NAME] [--firmware TEXT] [--no-maker-atoms]\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return usage(stdout);
  if (argc < 3) return usage(stderr);
  std::string command = argv[1];
  std::string target = argv[2];
  if (command == "card") {
    if (argc != 3) return usage(stderr);
    auto made = cardmaker::makeDemoCard(target);
    if (!made) {
      std::fprintf(stderr, "cardmaker: %s\n", made.error().c_str());
      return 1;
    }
    return 0;
  }
  if (command != "movie") return usage(stderr);
  cardmaker::MovieSpec spec;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--bframes") {
      spec.bframes = true;
    } else if (a == "--no-audio") {
      spec.audioChannels = 0;
    } else if (a == "--half-rate-timecode") {
      spec.halfRateTimecode = true;
    } else if (a == "--no-maker-atoms") {
      spec.makerAtoms = false;
    } else if ((a == "--size") && (v = value())) {
      if (std::sscanf(v, "%dx%d", &spec.width, &spec.height) != 2) return usage(stderr);
    } else if (a == "--rate" && (v = value())) {
      spec.rate = v;
    } else if (a == "--frames" && (v = value())) {
      spec.frames = std::atoi(v);
    } else if (a == "--timecode" && (v = value())) {
      spec.timecode = v;
    } else if (a == "--timescale" && (v = value())) {
      spec.videoTimeScale = static_cast<uint32_t>(std::atoi(v));
    } else if (a == "--model" && (v = value())) {
      spec.model = v;
    } else if (a == "--firmware" && (v = value())) {
      spec.firmware = v;
    } else {
      return usage(stderr);
    }
  }
  auto made = cardmaker::makeMovie(spec, target);
  if (!made) {
    std::fprintf(stderr, "cardmaker: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
