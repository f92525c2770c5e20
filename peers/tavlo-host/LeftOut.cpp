/*
 * Tells the user which movie files of a folder did not become clips, with the likely reason for
 * each. moviesLeftOut gathers the movie files, drops those among the clip paths and asks reason
 * about the rest; reportMoviesLeftOut prints the lines.
 */
#include "peers/tavlo-host/LeftOut.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/movie/Movie.h"

namespace fs = std::filesystem;

namespace tavlo_host {

namespace {

// Entries of folder in name order; a folder that cannot be listed has none.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    found.push_back(it->path());
  // Directory iteration has no defined order; sorting makes the report the same on each run.
  std::sort(found.begin(), found.end());
  return found;
}

bool isMovieFile(const fs::path& p) {
  std::error_code ec;
  // The extension is compared with its case, so "A.mov" does not count. An entry whose type cannot
  // be read passes, and reason then tells what is wrong with it.
  return p.extension() == ".MOV" && !fs::is_directory(p, ec);
}

// The tests run from the most basic fault to the last explanation left, which is given by
// elimination and not checked here.
std::string reason(const std::string& path) {
  auto movie = platform::movie::Movie::open(path);
  if (!movie) return "cannot be read as a movie: " + movie.error();
  const platform::movie::Track* video = movie->firstTrack(platform::movie::fourcc("vide"));
  if (!video || !video->media.description || !video->media.description->video) return "has no video track";
  const double height = video->media.description->video->cleanHeight();
  if (height < 720)
    return "its picture is " + std::to_string(static_cast<long>(height)) + " lines high (720 at least)";
  // The cast above cuts off the fraction, so 719.5 lines are reported as 719, not as 720.
  return "its maker atoms and thumbnail name no supported camera model";
}

}  // namespace

std::vector<std::string> moviesLeftOut(const std::string& folder, const std::vector<std::string>& clipPaths) {
  std::vector<fs::path> movies;
  for (const fs::path& p : entries(folder)) {
    if (isMovieFile(p)) movies.push_back(p);
  }
  for (const fs::path& sub : entries(fs::path(folder) / "DCIM")) {
    // A plain file inside DCIM cannot be listed and adds nothing.
    for (const fs::path& p : entries(sub)) {
      if (isMovieFile(p)) movies.push_back(p);
    }
  }
  std::vector<fs::path> clips;
  for (const std::string& c : clipPaths) clips.push_back(fs::path(c).lexically_normal());
  std::vector<std::string> lines;
  for (const fs::path& m : movies) {
    // The comparison is textual: "card/./A.MOV" matches "card/A.MOV", but an absolute path does
    // not match a relative one, and links are not followed.
    if (std::find(clips.begin(), clips.end(), m.lexically_normal()) != clips.end()) continue;
    lines.push_back(m.string() + ": " + reason(m.string()));
  }
  return lines;
}

void reportMoviesLeftOut(const std::string& folder, const std::vector<std::string>& clipPaths) {
  for (const std::string& line : moviesLeftOut(folder, clipPaths)) {
    std::fprintf(stderr, "tavlo-host: not a clip: %s\n", line.c_str());
  }
}

}  // namespace tavlo_host
