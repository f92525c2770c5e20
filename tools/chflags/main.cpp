// chflags stand-in: the user-immutable ("locked") flag, which this platform
// keeps as the file system's immutable attribute (FS_IOC_SETFLAGS).
//
//   chflags [-h] [--] uchg|nouchg [--] PATH...
//
// Setting the flag needs CAP_LINUX_IMMUTABLE. A file system without flags has
// nothing locked, so clearing there succeeds. Symbolic links are followed, as
// the original tool does without -h; with -h a link is left alone (links carry
// no flags here).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "platform/workspace/FileFlags.h"

namespace {

constexpr const char* kUsage =
    "usage: chflags [-h] [--] uchg|nouchg [--] PATH...\n"
    "\n"
    "Sets (uchg) or clears (nouchg) the locked flag of each PATH, kept as the file system's\n"
    "immutable attribute; setting it needs CAP_LINUX_IMMUTABLE. Symbolic links are\n"
    "followed unless -h is given. Exit status: 0 done, 1 when a PATH failed or the\n"
    "arguments are wrong, 2 for an unknown option.\n"
    "\n"
    "  -h   leave symbolic links alone (as the original tool, -h is not the help here)\n";

int usage() {
  std::fprintf(stderr, "usage: chflags [-h] [--] uchg|nouchg [--] file ...\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto command = platform::parseCommandLine(
      {"chflags", kUsage, {{"-h", platform::OptionValue::None}}, platform::OperandPlacement::EndsOptions},
      argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  const bool noFollow = command.line.has("-h");
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.empty()) return usage();
  const std::string& flag = operands[0];
  if (flag != "uchg" && flag != "nouchg") {
    std::fprintf(stderr, "chflags: %s: invalid flag\n", flag.c_str());
    return 1;
  }
  // Paths from elsewhere follow a "--", so that one beginning with "-" is a path.
  size_t first = 1;
  if (!command.line.endedByDoubleDash() && first < operands.size() && operands[first] == "--") ++first;
  if (first >= operands.size()) return usage();
  int status = 0;
  for (size_t i = first; i < operands.size(); ++i) {
    auto done = platform::setLockedFlag(operands[i], flag == "uchg", !noFollow);
    if (!done) {
      std::fprintf(stderr, "chflags: %s\n", done.error().c_str());
      status = 1;
    }
  }
  return status;
}
