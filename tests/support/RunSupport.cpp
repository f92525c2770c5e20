/*
 * Lays out a disc in a machine's root, runs the parent installer on it and sorts the transcript
 * into an outcome. makeDiscIn has to come before runHub; runWithHub does both in that order. The
 * disc is built in this process, so OSTRAND_ROOT is switched for that step alone, while the hub
 * gets its settings through its own environment map. runHub reads the hub's output to the end,
 * waits for it, and only then reads the transcript.
 */
#include "tests/support/RunSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "tools/discmaker/DiscMaker.h"

namespace ostrand::testing {

namespace fs = std::filesystem;
using nlohmann::json;

json disc(std::vector<json> items) {
  return {{"disc", "/Volumes/Sample"}, {"list", kListPath}, {"discPlist", true}, {"items", std::move(items)}};
}

std::map<std::string, std::string> runEnvironment(const Machine& machine,
                                                  const std::vector<std::string>& answers,
                                                  const std::map<std::string, std::string>& extra) {
  auto env = machine.env(answers);
  env["OSTRAND_PAUSE_SCALE"] = "0.01";
  env["OSTRAND_TOOLS"] = std::string(OSTRAND_BINARY_DIR) + "/tools/run-privileged/ToolTable.plist";
  // extra goes in last and so wins: a test that passes OSTRAND_PAUSE_SCALE replaces the 0.01
  // above.
  for (const auto& [k, v] : extra) env[k] = v;
  return env;
}

void makeDiscIn(const Machine& machine, const json& description) {
  std::string root = (machine.dir() / "root").string();
  // Copied into a string, as setenv may invalidate what getenv returned. An empty value counts as
  // unset, and the variable is removed afterwards.
  std::string old = std::getenv("OSTRAND_ROOT") ? std::getenv("OSTRAND_ROOT") : "";
  ::setenv("OSTRAND_ROOT", root.c_str(), 1);
  discmaker::Options options;
  options.launchMeProgram = LAUNCHME_PROGRAM;
#ifdef CUSTOM_PROCESS_MODULE
  options.customProcessModule = CUSTOM_PROCESS_MODULE;
#endif
#ifdef LEAFWICK_PROGRAM
  options.leafwickProgram = LEAFWICK_PROGRAM;
#endif
  platform::Status made = discmaker::makeDisc(description, options);
  if (old.empty()) {
    ::unsetenv("OSTRAND_ROOT");
  } else {
    ::setenv("OSTRAND_ROOT", old.c_str(), 1);
  }
  // Checked only after the environment is back, because a failed ASSERT_TRUE returns from the
  // function at once.
  ASSERT_TRUE(made.ok()) << made.error();
  fs::create_directories(machine.real("/Users/tester/desktop"));
  fs::create_directories(machine.real("/Users/tester/.Trash"));
}

RunOutcome outcomeOf(const Machine& machine) {
  RunOutcome outcome;
  for (const json& line : machine.transcript()) {
    std::string kind = line.value("kind", "");
    // This window is a dialog too, so it has to be tested before the general case or it would land
    // in dialogs.
    if (kind == "dialog" && line.value("window", "") == "OutputErrorWindow") {
      outcome.outputErrors.push_back(line);
    } else if (kind == "dialog") {
      outcome.dialogs.push_back(line);
    } else if (kind == "results") {
      outcome.resultsShown = true;
      for (const json& row : line["rows"])
        outcome.rows.emplace_back(row.value("name", ""), row.value("result", ""));
    } else if (kind == "exit") {
      outcome.status = line.value("status", -1);
    }
  }
  return outcome;
}

RunOutcome runWithHub(const Machine& machine, json description, const std::vector<std::string>& answers,
                      std::map<std::string, std::string> extraEnv, const std::string& zep) {
  makeDiscIn(machine, description);
  return runHub(machine, answers, std::move(extraEnv), zep);
}

RunOutcome runHub(const Machine& machine, const std::vector<std::string>& answers,
                  std::map<std::string, std::string> extraEnv, const std::string& zep) {
  std::vector<std::string> args = {
      "--installer", appPath("Ostrand"), "--list", kListPath, "--area", "Europe", "--zep",
      zep,           "--country",        "3",      "--wait"};
  PeerProcess hub(executableOf("HUB"), args, runEnvironment(machine, answers, extraEnv));
  platform::discard(hub.remainingLines(), "read to the end so the hub never blocks on a full pipe");
  auto status = hub.wait(std::chrono::seconds(60));
  RunOutcome outcome = outcomeOf(machine);
  if (std::getenv("INSTALLRUN_TRACE")) {
    for (const json& line : machine.transcript()) std::fprintf(stderr, "%s\n", line.dump().c_str());
  }
  // -2 marks a hub that did not end within the 60 seconds, and replaces whatever the transcript
  // said; -1 is left when no exit line was found.
  if (!status) outcome.status = -2;
  outcome.hubStatus = status ? *status : -2;
  return outcome;
}

PeerProcess startBlocker(const Machine& machine, const std::string& name) {
  std::string bundle = "/Applications/" + name + ".app";
  fs::create_directories(machine.real(bundle + "/Contents/MacOS"));
  platform::PlistValue info(platform::PlistValue::Dict{{"CFBundleExecutable", name}, {"CFBundleName", name}});
  platform::discard(platform::writePlistFile(machine.real(bundle + "/Contents/Info.plist").string(), info),
                    "a blocker that cannot start fails the test that needs it");
  std::string executable = machine.real(bundle + "/Contents/MacOS/" + name).string();
  // copy_file throws when the target exists, so a machine takes one blocker per name.
  fs::copy_file(LAUNCHME_PROGRAM, executable);
  platform::PlistValue config(platform::PlistValue::Dict{{"Seconds", 60}});
  platform::discard(platform::writePlistFile(executable + discmaker::kLaunchMeConfigSuffix, config),
                    "a blocker that cannot start fails the test that needs it");
  // PeerProcess can be neither copied nor moved, so it must be built in the return statement
  // itself. The caller owns it, and its destructor kills the blocker.
  return PeerProcess(executable, {}, machine.env());
}

}  // namespace ostrand::testing
