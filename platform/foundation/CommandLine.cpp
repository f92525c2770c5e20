/*
 * Turns a program's arguments into options and operands according to a table of declared options,
 * and answers the common help and version requests itself. Both parseCommandLine() overloads end
 * in CommandLineParser::parse(), which walks the arguments once from left to right. It either
 * fills a ParsedCommandLine or stops early with an exit status, its message already printed.
 * Callers must therefore look at exitStatus before using the line, which may be only partly filled
 * when a status is set. The query methods then search the recorded options by their exact typed
 * name.
 */
#include "platform/foundation/CommandLine.h"

#ifndef OSTRAND_PROJECT_VERSION
#error "OSTRAND_PROJECT_VERSION names the project's version (set by the build)"
#endif

namespace platform {

bool ParsedCommandLine::has(std::string_view name) const {
  for (const auto& [given, value] : options_) {
    if (given == name) return true;
  }
  return false;
}

std::optional<std::string> ParsedCommandLine::value(std::string_view name) const {
  std::optional<std::string> last;
  for (const auto& [given, value] : options_) {
    // A later bare occurrence overwrites an earlier value with nullopt: for an IfGiven option,
    // "--log=a --log" gives nothing here, while values() still gives "a".
    if (given == name) last = value;
  }
  return last;
}

std::vector<std::string> ParsedCommandLine::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [given, value] : options_) {
    if (given == name && value) out.push_back(*value);
  }
  return out;
}

std::vector<std::string> ParsedCommandLine::operandsAfterEnd() const {
  if (!end_) return {};
  // For "a -- b c" the operands are a, b, c and end_ is 1, so this gives b and c. A final "--"
  // makes end_ equal the size, and the result is empty.
  return {operands_.begin() + static_cast<std::ptrdiff_t>(*end_), operands_.end()};
}

namespace {

bool declares(const CommandLineSpec& spec, std::string_view name) {
  for (const OptionSpec& option : spec.options) {
    if (option.name == name) return true;
  }
  return false;
}

}  // namespace

std::string helpText(const CommandLineSpec& spec) {
  std::string text = spec.usage;
  // Guarantees the usage ends its line, so the newline that starts the next piece makes one blank
  // line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += declares(spec, "-h") ? "\n      --help     show this help and exit\n"
                               : "\n  -h, --help     show this help and exit\n";
  if (!declares(spec, "--version")) text += "      --version  show the program's name and version and exit\n";
  return text;
}

// A struct rather than a free function because ParsedCommandLine names it as a friend, letting it
// fill the private fields.
struct CommandLineParser {
  static CommandLineOutcome parse(const CommandLineSpec& spec, const std::vector<std::string>& args,
                                  std::FILE* out, std::FILE* err) {
    CommandLineOutcome outcome;
    ParsedCommandLine& line = outcome.line;
    auto declared = [&spec](std::string_view name) -> const OptionSpec* {
      for (const OptionSpec& option : spec.options) {
        if (option.name == name) return &option;
      }
      return nullptr;
    };
    bool ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // Once options have ended, everything is an operand, even a further "--": with EndsOptions,
      // "run -- -x" yields the operands "run", "--" and "-x".
      if (ended) {
        line.operands_.push_back(arg);
        continue;
      }
      if (arg == "--") {
        ended = true;
        line.doubleDash_ = true;
        line.end_ = line.operands_.size();
        continue;
      }
      // The size test makes both "-" and an empty argument operands.
      if (arg.size() < 2 || arg[0] != '-') {
        if (spec.operands == OperandPlacement::EndsOptions) {
          ended = true;
          line.end_ = line.operands_.size();
        }
        line.operands_.push_back(arg);
        continue;
      }
      std::string name = arg;
      std::optional<std::string> inlineValue;
      // Splits at the first "=", so "--out=a=b" has the value "a=b". One-dash names are not split:
      // "-x=3" is looked up whole.
      if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
      const OptionSpec* option = declared(name);
      // The declared options are consulted first, which lets a program give "-h" or "--version"
      // its own meaning. "--help=x" is not a help request and ends as an unknown option.
      if (!option) {
        if (!inlineValue && (name == "--help" || name == "-h")) {
          std::fputs(helpText(spec).c_str(), out);
          std::fflush(out);
          outcome.exitStatus = 0;
          return outcome;
        }
        if (!inlineValue && name == "--version") {
          outcome.exitStatus = printVersion(spec.program, out);
          return outcome;
        }
        outcome.exitStatus = usageError(spec.program, "unknown option '" + arg + "'", err);
        return outcome;
      }
      std::optional<std::string> value;
      switch (option->value) {
        case OptionValue::None:
          // Tests for the presence of "=", not for text after it, so even "--flag=" is refused.
          if (inlineValue) {
            outcome.exitStatus = usageError(spec.program, "option '" + name + "' takes no value", err);
            return outcome;
          }
          break;
        case OptionValue::Required:
          if (inlineValue) {
            value = inlineValue;
          } else if (i + 1 < args.size()) {
            // Advancing i consumes the argument, so it is not parsed again. Even "--" is taken: in
            // "--out -- x" the value is "--" and the options go on.
            value = args[++i];
          } else {
            outcome.exitStatus = usageError(spec.program, "option '" + name + "' needs a value", err);
            return outcome;
          }
          break;
        case OptionValue::IfGiven:
          if (inlineValue) {
            value = inlineValue;
          } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
            value = args[++i];
          }
          break;
      }
      line.options_.emplace_back(name, std::move(value));
    }
    return outcome;
  }
};

CommandLineOutcome parseCommandLine(const CommandLineSpec& spec, const std::vector<std::string>& args,
                                    std::FILE* out, std::FILE* err) {
  return CommandLineParser::parse(spec, args, out, err);
}

CommandLineOutcome parseCommandLine(const CommandLineSpec& spec, int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program's own name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parseCommandLine(spec, args);
}

int usageError(const std::string& program, const std::string& why, std::FILE* err) {
  std::fprintf(err, "%s: %s\nTry '%s --help'.\n", program.c_str(), why.c_str(), program.c_str());
  std::fflush(err);
  return 2;
}

std::string versionLine(const std::string& program) {
  // Joined to the text by literal concatenation, so the build must define the macro as a quoted
  // string.
  return program + " (Korvid camera software) " OSTRAND_PROJECT_VERSION;
}

int printVersion(const std::string& program, std::FILE* out) {
  std::fprintf(out, "%s\n", versionLine(program).c_str());
  std::fflush(out);
  return 0;
}

}  // namespace platform
