// Splits arbitrary bytes at NULs into arguments and parses them with each
// way of placing operands. The parse must end or go on, never crash; what it
// keeps must be what it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"

namespace {

using platform::OptionValue;

void check(const platform::CommandLineOutcome& outcome, const std::vector<std::string>& args) {
  if (outcome.exitStatus) {
    if (*outcome.exitStatus != 0 && *outcome.exitStatus != 2) std::abort();
    return;
  }
  const auto& line = outcome.line;
  if (line.operands().size() > args.size() || line.operandsAfterEnd().size() > line.operands().size())
    std::abort();
  for (const auto& [name, value] : line.options()) {
    if (name.empty() || name[0] != '-') std::abort();
    if (name == "--flag" && value) std::abort();
    if (name == "--value" && !value) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  static std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto placement : {platform::OperandPlacement::Anywhere, platform::OperandPlacement::EndsOptions}) {
    platform::CommandLineSpec spec{"fuzz",
                                   "usage: fuzz\n",
                                   {{"--flag", OptionValue::None},
                                    {"--value", OptionValue::Required},
                                    {"--maybe", OptionValue::IfGiven},
                                    {"-h", OptionValue::None}},
                                   placement};
    check(platform::parseCommandLine(spec, args, sink, sink), args);
  }
  return 0;
}
