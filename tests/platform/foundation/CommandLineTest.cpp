/*
 * Tests the command line parser by running it on argument lists and comparing the parsed options
 * and operands, the exit status and the exact text printed. A helper gives the parser two
 * in-memory streams in place of the standard ones, so output and errors can be checked separately.
 * Most cases share one small tool description, varied only by whether the first operand ends the
 * options. The rest cover the built-in help and version options, and a program that defines those
 * names for itself.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"

namespace {

using platform::CommandLineSpec;
using platform::OperandPlacement;
using platform::OptionValue;

// What a parse printed, and its outcome.
struct Printed {
  platform::CommandLineOutcome outcome;
  std::string out, err;
};

// Runs the parser with both streams held in memory. The outcome is filled in by the call itself,
// while the two texts start empty and are assigned once the streams are closed.
Printed parse(const CommandLineSpec& spec, const std::vector<std::string>& args) {
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  Printed printed{platform::parseCommandLine(spec, args, out, err), {}, {}};
  // Closing flushes the stream and brings the buffer pointer and size up to date; reading them
  // earlier could miss output. The buffers outlive the streams and belong to the caller, hence the
  // free calls below.
  std::fclose(out);
  std::fclose(err);
  printed.out.assign(outText, outSize);
  printed.err.assign(errText, errSize);
  std::free(outText);
  std::free(errText);
  return printed;
}

// One option that needs a value, one long flag and one single-dash flag, which is enough to reach
// the different value rules. Tests that depend on where options stop pass EndsOptions.
CommandLineSpec toolSpec(OperandPlacement placement = OperandPlacement::Anywhere) {
  return {"tool",
          "usage: tool [--out DIR] [--json] FILE...\n",
          {{"--out", OptionValue::Required}, {"--json", OptionValue::None}, {"-x", OptionValue::None}},
          placement};
}

using Options = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(CommandLineTest, ReadsOptionsAndOperands) {
  struct Case {
    const char* what;
    OperandPlacement placement;
    std::vector<std::string> args;
    Options options;
    std::vector<std::string> operands;
    std::vector<std::string> afterEnd;
  };
  // The last two lists of a case overlap: operands holds all of them, afterEnd only those from the
  // point where options stopped. For "a -- --json -x" that is a, --json, -x against --json, -x.
  // Under EndsOptions the operand that stops the options counts as after the end too, so "cmd" is
  // in both lists.
  const std::vector<Case> cases = {
      {"mixed",
       OperandPlacement::Anywhere,
       {"a", "--out", "d", "b", "--json"},
       {{"--out", "d"}, {"--json", std::nullopt}},
       {"a", "b"},
       {}},
      {"inline value", OperandPlacement::Anywhere, {"--out=x=y"}, {{"--out", "x=y"}}, {}, {}},
      {"empty inline value", OperandPlacement::Anywhere, {"--out="}, {{"--out", ""}}, {}, {}},
      // A value is the next argument whatever it looks like.
      {"value like an option",
       OperandPlacement::Anywhere,
       {"--out", "--json"},
       {{"--out", "--json"}},
       {},
       {}},
      {"one-dash option", OperandPlacement::Anywhere, {"-x", "f"}, {{"-x", std::nullopt}}, {"f"}, {}},
      {"lone dash is an operand",
       OperandPlacement::Anywhere,
       {"-", "--json"},
       {{"--json", std::nullopt}},
       {"-"},
       {}},
      {"double dash",
       OperandPlacement::Anywhere,
       {"a", "--", "--json", "-x"},
       {},
       {"a", "--json", "-x"},
       {"--json", "-x"}},
      {"first operand ends the options",
       OperandPlacement::EndsOptions,
       {"-x", "cmd", "--json", "--bogus"},
       {{"-x", std::nullopt}},
       {"cmd", "--json", "--bogus"},
       {"cmd", "--json", "--bogus"}},
      {"help after the end is an operand",
       OperandPlacement::EndsOptions,
       {"cmd", "--help"},
       {},
       {"cmd", "--help"},
       {"cmd", "--help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printed p = parse(toolSpec(c.placement), c.args);
    EXPECT_FALSE(p.outcome.exitStatus);
    EXPECT_EQ(p.outcome.line.options(), c.options);
    EXPECT_EQ(p.outcome.line.operands(), c.operands);
    EXPECT_EQ(p.outcome.line.operandsAfterEnd(), c.afterEnd);
    // A successful parse prints nothing on either stream; joining the two checks both at once.
    EXPECT_EQ(p.out + p.err, "");
  }
}

TEST(CommandLineTest, LastValueWinsAndRepeatsAreKept) {
  // value gives the last of the repeated values, b, while values keeps both in the order given.
  Printed p = parse(toolSpec(), {"--out", "a", "--out", "b"});
  EXPECT_EQ(p.outcome.line.value("--out"), "b");
  EXPECT_EQ(p.outcome.line.values("--out"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(p.outcome.line.value("--json"));
  EXPECT_FALSE(p.outcome.line.has("--json"));
}

TEST(CommandLineTest, EndsAtOnceForHelpVersionAndMistakes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // "" for none; else a text the output begins with
    std::string err;
  };
  const std::string tryHelp = "Try 'tool --help'.\n";
  // Arguments are taken from left to right and the first help, version or mistake decides. So "-h
  // --bogus" prints help with status 0 and never complains about --bogus, while "-q --help" fails
  // with status 2 and prints no help.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "usage: tool [--out DIR]", ""},
      {{"-h", "--bogus"}, 0, "usage: tool [--out DIR]", ""},
      {{"a", "--version"}, 0, "tool (Korvid camera software) ", ""},
      {{"--bogus"}, 2, "", "tool: unknown option '--bogus'\n" + tryHelp},
      {{"-q", "--help"}, 2, "", "tool: unknown option '-q'\n" + tryHelp},
      {{"--help=yes"}, 2, "", "tool: unknown option '--help=yes'\n" + tryHelp},
      {{"a", "--out"}, 2, "", "tool: option '--out' needs a value\n" + tryHelp},
      {{"--json=1"}, 2, "", "tool: option '--json' takes no value\n" + tryHelp},
      // A one-dash option takes no "=VALUE" form: the whole word is unknown.
      {{"-x=1"}, 2, "", "tool: unknown option '-x=1'\n" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Printed p = parse(toolSpec(), c.args);
    EXPECT_EQ(p.outcome.exitStatus, c.status);
    if (c.out.empty()) {
      EXPECT_EQ(p.out, "");
    } else {
      // rfind with start position 0 can only match at the very beginning, which makes this a
      // prefix test. The rest of the help or version text is left open.
      EXPECT_EQ(p.out.rfind(c.out, 0), 0u) << p.out;
    }
    EXPECT_EQ(p.err, c.err);
  }
}

TEST(CommandLineTest, HelpNamesTheCommonOptionsAndVersionTheProject) {
  Printed help = parse(toolSpec(), {"--help"});
  EXPECT_NE(help.out.find("\n  -h, --help "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n      --version "), std::string::npos) << help.out;
  Printed version = parse(toolSpec(), {"--version"});
  EXPECT_EQ(version.out, platform::versionLine("tool") + "\n");
  EXPECT_EQ(version.out.find("tool (Korvid camera software) "), 0u);
  // The search finds the closing parenthesis and the space after it; two characters further on the
  // version must begin with a digit.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.out.at(version.out.find(") ") + 2))));
}

// A stand-in whose original gives -h a meaning keeps it; one whose --version
// takes a value keeps that, and says its own version only when bare.
TEST(CommandLineTest, ProgramsKeepTheirOwnMeaningOfHelpAndVersionNames) {
  CommandLineSpec spec{"flags",
                       "usage: flags [-h] FLAG PATH...\n",
                       {{"-h", OptionValue::None}, {"--version", OptionValue::IfGiven}},
                       OperandPlacement::EndsOptions};
  // IfGiven takes 1.2 as the value of --version because it does not look like an option. The next
  // word, uchg, is then the first operand and ends the options.
  Printed own = parse(spec, {"-h", "--version", "1.2", "uchg", "p"});
  EXPECT_FALSE(own.outcome.exitStatus);
  EXPECT_EQ(own.outcome.line.options(), (Options{{"-h", std::nullopt}, {"--version", "1.2"}}));
  // Here the word after --version is an option, so --version stays without a value and -h is read
  // on its own. An option marked Required would have swallowed it.
  Printed bare = parse(spec, {"--version", "-h"});
  EXPECT_FALSE(bare.outcome.exitStatus);
  EXPECT_EQ(bare.outcome.line.options(), (Options{{"--version", std::nullopt}, {"-h", std::nullopt}}));
  EXPECT_EQ(bare.out, "");
  Printed help = parse(spec, {"--help"});
  EXPECT_EQ(help.outcome.exitStatus, 0);
  // Since the program owns -h and --version, the common help text must not claim either: --help is
  // listed without its short form and the version line is left out.
  EXPECT_EQ(help.out.find("  -h, --help"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("      --help "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("--version  show"), std::string::npos) << help.out;
}

TEST(CommandLineTest, DoubleDashIsToldApartFromAnOperandEnd) {
  // Only the first double dash ends the options and is dropped; the second is an ordinary operand.
  // In the other call the operand nouchg has already ended them, so its double dash is kept. Both
  // give the same operands, and only endedByDoubleDash tells them apart.
  Printed dash = parse(toolSpec(OperandPlacement::EndsOptions), {"--", "nouchg", "--", "p"});
  EXPECT_TRUE(dash.outcome.line.endedByDoubleDash());
  EXPECT_EQ(dash.outcome.line.operands(), (std::vector<std::string>{"nouchg", "--", "p"}));
  Printed operand = parse(toolSpec(OperandPlacement::EndsOptions), {"nouchg", "--", "p"});
  EXPECT_FALSE(operand.outcome.line.endedByDoubleDash());
  EXPECT_EQ(operand.outcome.line.operands(), (std::vector<std::string>{"nouchg", "--", "p"}));
}

}  // namespace
