// discmaker: builds a test disc and its install list from a JSON description.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/FileIO.h"
#include "tools/discmaker/DiscMaker.h"

namespace {

const char* kUsage =
    "usage: discmaker [--launchme PROGRAM] [--installer APP] [--custom-process MODULE]\n"
    "                 [--leafwick PROGRAM] DESCRIPTION.json\n"
    "\n"
    "Builds the disc, the install list and the files that DESCRIPTION names, each at its\n"
    "logical path under the system root OSTRAND_ROOT (default \"/\"). PROGRAM is copied into\n"
    "every program that an item launches; by default the discmaker-launchme beside this\n"
    "program. APP (a real path) is the installer bundle copied into every component package\n"
    "the description names. MODULE is the executable of every loadable \"Custom.bundle\" (by\n"
    "default the discmaker-custom-process.so beside this program); the Leafwick PROGRAM goes\n"
    "into every read-me launcher. The description format is documented in\n"
    "tools/discmaker/DiscMaker.h.\n";

std::string besideSelf(const char* name) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(name) : (self.parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  discmaker::Options options;
  options.launchMeProgram = besideSelf("discmaker-launchme");
  options.customProcessModule = besideSelf("discmaker-custom-process.so");
  std::string descriptionPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--launchme" && i + 1 < argc) {
      options.launchMeProgram = argv[++i];
    } else if (arg == "--custom-process" && i + 1 < argc) {
      options.customProcessModule = argv[++i];
    } else if (arg == "--leafwick" && i + 1 < argc) {
      options.leafwickProgram = argv[++i];
    } else if (arg == "--installer" && i + 1 < argc) {
      options.installerBundle = argv[++i];
    } else if (descriptionPath.empty() && !arg.starts_with("--")) {
      descriptionPath = arg;
    } else {
      std::fprintf(stderr, "discmaker: unexpected argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (descriptionPath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Read whole first: a stream over a folder fails by throwing.
  auto text = platform::readTextFile(descriptionPath);
  if (!text) {
    std::fprintf(stderr, "discmaker: %s\n", text.error().c_str());
    return 1;
  }
  nlohmann::json description = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (description.is_discarded()) {
    std::fprintf(stderr, "discmaker: %s is not valid JSON\n", descriptionPath.c_str());
    return 1;
  }
  discmaker::removeUnfinishedOnInterrupt();
  platform::Status st = discmaker::makeDisc(description, options);
  if (!st) {
    std::fprintf(stderr, "discmaker: %s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
