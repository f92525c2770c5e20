// cardmaker: makes camera movies and cards for tests and the demo.
//   cardmaker card FOLDER            a demo card with three clips
//   cardmaker movie FILE [options]   one camera movie
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "tools/cardmaker/MovieFixture.h"

namespace {

constexpr const char* kUsage =
    "usage: cardmaker card FOLDER\n"
    "       cardmaker movie FILE [--size WxH] [--rate R] [--frames N] [--bframes]\n"
    "                 [--no-audio] [--timecode TC] [--half-rate-timecode] [--timescale N]\n"
    "                 [--model NAME] [--firmware TEXT] [--no-maker-atoms]\n"
    "\n"
    "Makes a demo camera card with three clips in FOLDER, or one camera movie FILE (with\n"
    "ffmpeg). Exit status: 0 made, 1 failure, 2 usage error.\n";

// Puts the tool's name before the reason; the value returned becomes the exit status of main.
int usage(const std::string& why) { return platform::usageError("cardmaker", why); }

}  // namespace

// Parses the line, then acts on the first operand: "card" goes straight to makeDemoCard, while
// "movie" first turns the options into a MovieSpec for makeMovie. Wrong use is answered through
// usage(), a failure while making files with a message on standard error and status 1.
int main(int argc, char** argv) {
  using platform::OptionValue;
  auto command = platform::parseCommandLine({"cardmaker",
                                             kUsage,
                                             {{"--bframes", OptionValue::None},
                                              {"--no-audio", OptionValue::None},
                                              {"--half-rate-timecode", OptionValue::None},
                                              {"--no-maker-atoms", OptionValue::None},
                                              {"--size", OptionValue::Required},
                                              {"--rate", OptionValue::Required},
                                              {"--frames", OptionValue::Required},
                                              {"--timecode", OptionValue::Required},
                                              {"--timescale", OptionValue::Required},
                                              {"--model", OptionValue::Required},
                                              {"--firmware", OptionValue::Required}}},
                                            argc, argv);
  // A status set here means that parsing has already settled the run, so the parsed line is not
  // looked at.
  if (command.exitStatus) return *command.exitStatus;
  const platform::ParsedCommandLine& line = command.line;
  const std::vector<std::string>& operands = line.operands();
  // Both commands take exactly one path, so this one count serves them both and makes the two
  // lookups below valid.
  if (operands.size() != 2) return usage("needs a command (card or movie) and its FOLDER or FILE");
  const std::string& name = operands[0];
  const std::string& target = operands[1];
  if (name == "card") {
    // The parser knows one set of options for both commands and would let "card DIR --frames 5"
    // through, so it is refused here.
    if (!line.options().empty()) return usage("card takes no options");
    auto made = cardmaker::makeDemoCard(target);
    if (!made) {
      std::fprintf(stderr, "cardmaker: %s\n", made.error().c_str());
      return 1;
    }
    return 0;
  }
  if (name != "movie") return usage("unknown command '" + name + "'");
  // An option that is not given leaves the default: "movie a.MOV" alone makes three frames of
  // 1920x1080 at 30000/1001.
  cardmaker::MovieSpec spec;
  for (const auto& [option, value] : line.options()) {
    // Null for the options declared with OptionValue::None. The branches that read v belong to
    // those declared Required, so a new option must be declared to match its branch.
    const char* v = value ? value->c_str() : nullptr;
    if (option == "--bframes") {
      spec.bframes = true;
    } else if (option == "--no-audio") {
      // No channels is how the spec says that there is no sound track.
      spec.audioChannels = 0;
    } else if (option == "--half-rate-timecode") {
      spec.halfRateTimecode = true;
    } else if (option == "--no-maker-atoms") {
      spec.makerAtoms = false;
    } else if (option == "--size") {
      // Both numbers must be read: "1280x720" sets width and height, while "1280" yields one and
      // is refused.
      if (std::sscanf(v, "%dx%d", &spec.width, &spec.height) != 2) return usage("--size needs WxH");
    } else if (option == "--rate") {
      spec.rate = v;
    } else if (option == "--frames") {
      spec.frames = std::atoi(v);
    } else if (option == "--timecode") {
      spec.timecode = v;
    } else if (option == "--timescale") {
      spec.videoTimeScale = static_cast<uint32_t>(std::atoi(v));
    } else if (option == "--model") {
      spec.model = v;
    } else if (option == "--firmware") {
      spec.firmware = v;
    }
  }
  auto made = cardmaker::makeMovie(spec, target);
  if (!made) {
    std::fprintf(stderr, "cardmaker: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
