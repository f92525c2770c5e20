/*
 * Writes the clips of a card as an MLT XML playlist, to a file or to standard output. runMlt opens
 * each clip through ClipReader and adds a producer and a playlist entry that share an id; the
 * first clip also supplies the profile. The document is put together in memory and written after
 * the last clip has been read, so a clip that cannot be opened leaves no partial playlist.
 */
#include "peers/tavlo-host/MltPlaylist.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "peers/tavlo-host/ClipReader.h"
#include "peers/tavlo-host/CommandUsage.h"
#include "peers/tavlo-host/HostPlugin.h"
#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/PathCheck.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileIO.h"

namespace fs = std::filesystem;

namespace {

// Makes text fit for XML content and for double-quoted attributes. One pass over the input means
// an ampersand put in by a replacement is not escaped again. Other bytes, those of UTF-8 sequences
// included, pass unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string property(const std::string& name, const std::string& value) {
  return "    <property name=\"" + escaped(name) + "\">" + escaped(value) + "</property>\n";
}

// Turns a matrix code, numbered as in video colour tags, into the number MLT uses for a colour
// space. Codes not listed fall to 709, among them 1 (BT.709 itself) and 2 (unspecified).
int colorspaceOf(int matrix) {
  return matrix == 5 || matrix == 6 ? 601 : matrix == 7 ? 240 : matrix == 9 || matrix == 10 ? 2020 : 709;
}

// The document's profile: the first clip's picture and rate, so that an
// editor opening it plays the clips as they are.
std::string profileOf(const tavlo_host::ClipFacts& f) {
  // The display aspect is the picture size times the sample aspect, left unreduced: 1440x1080 with
  // samples of 4:3 gives 5760/3240, which is 16:9. The factors are widened before they are
  // multiplied.
  const long long dar = static_cast<long long>(f.width) * f.sarNum,
                  dh = static_cast<long long>(f.height) * f.sarDen;
  char text[512];
  std::snprintf(
      text, sizeof text,
      "  <profile description=\"%dx%d %lld/%lld\" width=\"%d\" height=\"%d\" progressive=\"%d\" "
      "sample_aspect_num=\"%d\" sample_aspect_den=\"%d\" display_aspect_num=\"%lld\" "
      "display_aspect_den=\"%lld\" frame_rate_num=\"%lld\" frame_rate_den=\"%lld\" colorspace=\"%d\"/>\n",
      f.width, f.height, static_cast<long long>(f.rateNum), static_cast<long long>(f.rateDen), f.width,
      f.height, f.progressive ? 1 : 0, f.sarNum, f.sarDen, dar, dh, static_cast<long long>(f.rateNum),
      static_cast<long long>(f.rateDen), colorspaceOf(f.matrix));
  return text;
}

}  // namespace

int runMlt(radhost::MIORADPlugin& plugin, const std::vector<std::string>& args) {
  auto command = platform::parseCommandLine(
      {"tavlo-host", std::string(kCommandUsage) + kMltUsage, {{"--out", platform::OptionValue::Required}}},
      args);
  if (command.exitStatus) return *command.exitStatus;
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.size() != 1) return platform::usageError("tavlo-host", "mlt needs one card");
  const std::string& card = operands[0];
  // Empty stands for standard output, whether --out is absent or has an empty value.
  const std::string out = command.line.value("--out").value_or("");
  // A card that cannot be looked at says why, not that it holds no clips.
  if (auto problem = tavlo_host::pathProblem(card)) {
    std::fprintf(stderr, "tavlo-host: %s\n", problem->c_str());
    return 1;
  }
  const auto clips = tavlo_host::clipsOf(plugin, card);
  if (clips.empty()) {
    std::fprintf(stderr, "tavlo-host: no clips of this plug-in on %s\n", card.c_str());
    return 1;
  }
  std::string producers, entries, profile;
  int index = 0;
  for (const auto& clip : clips) {
    std::error_code ec;
    // Made absolute so that the playlist still finds its movies when it is opened from another
    // working directory.
    const std::string movie = fs::absolute(tavlo_host::moviePathOf(*clip), ec).lexically_normal().string();
    std::string why;
    // Each clip is read to its first picture: its size and rate are what
    // the plug-in delivers, not what the movie's header claims.
    auto reader = tavlo_host::ClipReader::open(plugin, movie, "", why);
    // One clip that cannot be read ends the whole command, so the playlist does not silently lack
    // a clip.
    if (!reader) {
      std::fprintf(stderr, "tavlo-host: %s: %s\n", clip->name().c_str(), why.c_str());
      return 1;
    }
    const auto& f = reader->facts();
    // Still empty only for the first clip; later clips of another size or rate do not change the
    // profile.
    if (profile.empty()) profile = profileOf(f);
    const std::string id = "tavlo" + std::to_string(index++);
    // MLT's out point is the last frame itself, not the one after it: 100 frames run from 0 to 99,
    // while length stays 100.
    const std::string last = std::to_string(f.frames - 1);
    producers += "  <producer id=\"" + id + "\" in=\"0\" out=\"" + last + "\">\n" +
                 property("length", std::to_string(f.frames)) + property("mlt_service", "tavlo") +
                 property("resource", movie) + property("meta.attr.title.markup", f.name) + "  </producer>\n";
    // Entries are collected apart from producers because the playlist element follows the
    // producers it refers to.
    entries += "    <entry producer=\"" + id + "\" in=\"0\" out=\"" + last + "\"/>\n";
  }
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"" +
      std::string("playlist0") + "\">\n" + profile + producers + "  <playlist id=\"playlist0\">\n" + entries +
      "  </playlist>\n</mlt>\n";
  if (out.empty()) {
    std::fputs(document.c_str(), stdout);
    return 0;
  }
  if (!platform::writeFileAtomically(out, document)) {
    std::fprintf(stderr, "tavlo-host: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
