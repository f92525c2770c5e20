// discmaker: builds a test disc and its install list from a JSON description.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileIO.h"
#include "tools/discmaker/DiscMaker.h"

namespace {

// The default program names given in this text are set at the top of main, so the two have to
// change together.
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

// Follows /proc/self/exe to the running binary, so the result depends neither on the current
// folder nor on how the program was called: /opt/t/discmaker gives /opt/t/ plus name. If the link
// cannot be read, the bare name is returned, which is then relative to the current folder.
std::string besideSelf(const char* name) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(name) : (self.parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  discmaker::Options options;
  // Defaults go in before the command line is read, so that an option given there replaces them.
  // The launcher program and the installer bundle have no default and stay empty;
  // makeReadMeLauncher refuses to work without the former.
  options.launchMeProgram = besideSelf("discmaker-launchme");
  options.customProcessModule = besideSelf("discmaker-custom-process.so");
  using platform::OptionValue;
  auto command = platform::parseCommandLine({"discmaker",
                                             kUsage,
                                             {{"--launchme", OptionValue::Required},
                                              {"--custom-process", OptionValue::Required},
                                              {"--leafwick", OptionValue::Required},
                                              {"--installer", OptionValue::Required}}},
                                            argc, argv);
  // When a status is set, parsing has already decided how the program ends, and the parsed line is
  // not used.
  if (command.exitStatus) return *command.exitStatus;
  const platform::ParsedCommandLine& line = command.line;
  if (auto v = line.value("--launchme")) options.launchMeProgram = *v;
  if (auto v = line.value("--custom-process")) options.customProcessModule = *v;
  if (auto v = line.value("--leafwick")) options.leafwickProgram = *v;
  if (auto v = line.value("--installer")) options.installerBundle = *v;
  // Exactly one operand is accepted. With "a.json b.json" the message names b.json, the first one
  // too many.
  if (line.operands().size() != 1) {
    return platform::usageError("discmaker", line.operands().empty()
                                                 ? "no DESCRIPTION.json"
                                                 : "unexpected argument '" + line.operands()[1] + "'");
  }
  const std::string& descriptionPath = line.operands()[0];
  // Read whole first: a stream over a folder fails by throwing.
  auto text = platform::readTextFile(descriptionPath);
  if (!text) {
    std::fprintf(stderr, "discmaker: %s\n", text.error().c_str());
    return 1;
  }
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
  // anything is looked up in it.
  nlohmann::json description = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (description.is_discarded()) {
    std::fprintf(stderr, "discmaker: %s is not valid JSON\n", descriptionPath.c_str());
    return 1;
  }
  // Has to come before makeDisc, since archives are written during that call and an interrupt
  // could arrive at any point in it.
  discmaker::removeUnfinishedOnInterrupt();
  platform::Status st = discmaker::makeDisc(description, options);
  if (!st) {
    std::fprintf(stderr, "discmaker: %s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
