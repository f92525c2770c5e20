// What every program answers to the options every Linux user relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/auth/Spawn.h"

namespace {

// One row is one set of options to check, not one program: tavlo-host has three rows, because the
// commands after "--plugin" read options of their own.
struct Program {
  const char* name;  // as its messages name it
  const char* path;
  bool helpShort;                         // -h is the help (a stand-in may give it its original meaning)
  const char* valued;                     // an option that takes a value, or nullptr
  std::vector<std::string> command = {};  // the command whose options are asked for
};

// The table is a function-local static, built at the first call and kept to the end of the run, so
// the tests can hold references into it.
const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"HUB", PROGRAM_peer_HUB, true, "--list"},
      {"RDQ", PROGRAM_peer_RDQ, true, "--area"},
      {"Deltaflow", PROGRAM_peer_Deltaflow, true, "--installer"},
      {"QVT", PROGRAM_peer_QVT, true, "--count"},
      {"zep-service", PROGRAM_zep_service, true, nullptr},
      {"tavlo-host", PROGRAM_tavlo_host, true, "--plugin"},
      // A command's options are read before any plug-in is loaded.
      {"tavlo-host", PROGRAM_tavlo_host, true, "--out", {"--plugin", "/nonexistent.bundle", "ingest"}},
      {"tavlo-host", PROGRAM_tavlo_host, true, "--codec", {"--plugin", "/nonexistent.bundle", "import"}},
      {"Ostrand", PROGRAM_Ostrand, true, nullptr},
      {"Leafwick", PROGRAM_Leafwick, true, nullptr},
      {"readme-launcher", PROGRAM_readme_launcher, true, "--output"},
      {"aulog", PROGRAM_aulog, true, "--bundle"},
      {"zep-userinfo", PROGRAM_zep_userinfo, true, "--home"},
      {"cardmaker", PROGRAM_cardmaker, true, "--frames"},
      {"discmaker", PROGRAM_discmaker, true, "--installer"},
      {"ditto", PROGRAM_ditto, true, "--max-bytes"},
      {"chflags", PROGRAM_chflags, false, nullptr},
      {"defaults", PROGRAM_defaults, true, nullptr},
      {"getconf", PROGRAM_getconf, true, "-v"},
      {"ostrand-run-privileged", PROGRAM_ostrand_run_privileged, true, nullptr},
      {"ostrand-uninstall", PROGRAM_ostrand_uninstall, true, "--bundle"},
  };
  return all;
}

// Starts the program with the row's command followed by the given options. A program that cannot
// be started is recorded as a failure but does not end the test: the caller gets a default ToolRun
// and goes on to the next row.
platform::ToolRun run(const Program& program, const std::vector<std::string>& options) {
  std::vector<std::string> args = program.command;
  // The command has to come first, or the option would be read as one of the program itself. The
  // "--out" row asked for help runs "--plugin /nonexistent.bundle ingest --help".
  args.insert(args.end(), options.begin(), options.end());
  auto ran = platform::runProgram(program.path, args);
  // The error is read only when there is one; on success the message ends in an empty string.
  EXPECT_TRUE(ran) << program.path << ": " << (ran ? "" : ran.error());
  return ran ? *ran : platform::ToolRun{};
}

TEST(ConventionsTest, HelpGoesToStandardOutput) {
  for (const Program& p : programs()) {
    std::vector<std::string> asks = {"--help"};
    // chflags is the one row that skips this, so there only the long form is asked.
    if (p.helpShort) asks.push_back("-h");
    for (const std::string& ask : asks) {
      SCOPED_TRACE(std::string(p.name) + " " + ask);
      auto help = run(p, {ask});
      EXPECT_EQ(help.exitStatus, 0);
      // Searching backwards from position 0 can match only at the very start, so this means
      // "begins with" and any text printed before the usage line fails.
      EXPECT_EQ(help.output.rfind("usage: ", 0), 0u) << help.output;
      EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
      EXPECT_EQ(help.errors, "");
    }
  }
}

TEST(ConventionsTest, VersionNamesTheProgramAndTheProject) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    auto version = run(p, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // PROJECT_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time. The whole output is compared, so an extra line fails too.
    EXPECT_EQ(version.output, std::string(p.name) + " (Korvid camera software) " PROJECT_VERSION "\n");
    EXPECT_EQ(version.errors, "");
  }
}

TEST(ConventionsTest, MistakesAreUsageErrorsThatSayWhat) {
  for (const Program& p : programs()) {
    const std::string tryHelp = std::string("Try '") + p.name + " --help'.\n";
    struct Mistake {
      std::vector<std::string> args;
      std::string said;
    };
    std::vector<Mistake> mistakes = {{{"--no-such-option"}, "unknown option '--no-such-option'"},
                                     {{"-Q"}, "unknown option '-Q'"}};
    // The option is the last argument, so nothing is left to be its value. For QVT, "--count"
    // alone must give "QVT: option '--count' needs a value" and then "Try 'QVT --help'."
    if (p.valued) mistakes.push_back({{p.valued}, std::string("option '") + p.valued + "' needs a value"});
    for (const Mistake& m : mistakes) {
      SCOPED_TRACE(std::string(p.name) + " " + m.args.front());
      auto wrong = run(p, m.args);
      // Status 2 keeps a mistake in the command line apart from the 0 of help and version.
      EXPECT_EQ(wrong.exitStatus, 2);
      EXPECT_EQ(wrong.errors, std::string(p.name) + ": " + m.said + "\n" + tryHelp);
      EXPECT_EQ(wrong.output, "");
    }
  }
}

}  // namespace
