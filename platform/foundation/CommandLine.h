// The command-line conventions every program of the system follows, in one
// place: "--help" and "-h" print the usage on standard output and end with 0,
// "--version" prints the program's name and the project's version and ends
// with 0, an unknown option or a missing value is named on standard error
// with a pointer to "--help" and ends with 2 (a usage error).
//
// Options are spelled out as they are typed ("--out", "-x", "-rsrc"), so the
// stand-ins for system tools keep their one-dash long options. A valued
// option takes the next argument whatever it is, or "--name=VALUE". "--"
// ends the options; "-" alone is an operand. A program that gives "-h" or
// "--version" a meaning of its own declares it and keeps that meaning.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class OptionValue {
  None,      // a flag
  Required,  // the next argument, or "=VALUE"
  // The next argument when there is one that does not begin with "-", else
  // none: only for an option whose old valued form must keep working beside
  // a bare form.
  IfGiven,
};

struct OptionSpec {
  std::string name;  // as typed, dashes included
  OptionValue value = OptionValue::None;
};

enum class OperandPlacement {
  Anywhere,     // options and operands mixed, as GNU programs take them
  EndsOptions,  // the first operand ends the options (a command and its own arguments)
};

struct CommandLineSpec {
  std::string program;  // the name in messages
  std::string usage;    // the whole --help text
  std::vector<OptionSpec> options;
  OperandPlacement operands = OperandPlacement::Anywhere;
};

class ParsedCommandLine {
 public:
  bool has(std::string_view name) const;
  // The value of the last occurrence; nullopt when absent or given bare.
  std::optional<std::string> value(std::string_view name) const;
  // Every value given to a repeatable option, in order.
  std::vector<std::string> values(std::string_view name) const;
  // Options in the order given.
  const std::vector<std::pair<std::string, std::optional<std::string>>>& options() const { return options_; }
  // Every operand, those after "--" included.
  const std::vector<std::string>& operands() const { return operands_; }
  // The operands that came after "--" (or, with EndsOptions, from the first
  // operand on).
  std::vector<std::string> operandsAfterEnd() const;
  // Whether a "--" ended the options (rather than an operand).
  bool endedByDoubleDash() const { return doubleDash_; }

 private:
  friend struct CommandLineParser;
  std::vector<std::pair<std::string, std::optional<std::string>>> options_;
  std::vector<std::string> operands_;
  std::optional<size_t> end_;  // index into operands_ where the end of options fell
  bool doubleDash_ = false;
};

// What a parse comes to: the command line to run with, or the status to end
// with at once (0 after the help or version text, 2 after a usage error),
// everything already printed.
struct CommandLineOutcome {
  std::optional<int> exitStatus;
  ParsedCommandLine line;
};

// Parses arguments (without the program's own name); writes to the given
// streams so tests can read what a user would see.
CommandLineOutcome parseCommandLine(const CommandLineSpec& spec, const std::vector<std::string>& args,
                                    std::FILE* out = stdout, std::FILE* err = stderr);
CommandLineOutcome parseCommandLine(const CommandLineSpec& spec, int argc, char** argv);

// The usage followed by the lines of --help and --version (those the program
// left to these conventions): what --help prints.
std::string helpText(const CommandLineSpec& spec);

// "PROGRAM: WHY" and "Try 'PROGRAM --help'." on standard error; 2.
int usageError(const std::string& program, const std::string& why, std::FILE* err = stderr);

// "PROGRAM (PACKAGE) VERSION": the first line of --version.
std::string versionLine(const std::string& program);
// The whole --version text on out; 0.
int printVersion(const std::string& program, std::FILE* out = stdout);

}  // namespace platform
