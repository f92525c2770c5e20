/*
 * Builds a folder of identical movie clips: one movie is made and its bytes are written under each
 * clip's name.
 */
#include "bench/import/CameraCard.h"

#include <cstdio>
#include <filesystem>

#include "tools/cardmaker/MovieFixture.h"

namespace import_bench {

platform::Result<std::string> makeCameraCard(const std::string& root, int frames, int clips) {
  const std::string folder = root + "/DCIM/100KORVD";
  auto name = [&](int i) {
    char base[16];
    std::snprintf(base, sizeof base, "KV_%04d", i + 1);
    return std::string(base);
  };
  std::error_code ec;
  // Clips are written in order, so the last one stands for a full set: for clips = 4 that is
  // KV_0004.MOV. clips must be at least 1.
  if (std::filesystem::exists(folder + "/" + name(clips - 1) + ".MOV", ec)) return folder + "/KV_0001.MOV";
  cardmaker::MovieSpec spec;
  spec.frames = frames;
  spec.bframes = true;
  auto movie = cardmaker::makeMovieBytes(spec);
  if (!movie) return movie.failure();
  for (int i = 0; i < clips; ++i) {
    if (auto made = cardmaker::makeClip(folder, name(i), *movie, {}); !made) return made.failure();
  }
  return folder + "/KV_0001.MOV";
}

}  // namespace import_bench
