// Support for whole install runs: a disc description of the usual shape, the
// run through the parent installer, and what the user saw.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace ostrand::testing {

using namespace testsupport;

inline constexpr const char* kListPath = "/Users/Shared/Install/InstallList.plist";

// An item of the usual shape: an application for "/Applications/Korvid
// Utilities", its archive, and the files of its install folder (by default a
// read-me named after it).
inline nlohmann::json regularItem(const std::string& name, nlohmann::json extra = nlohmann::json::object(),
                                  nlohmann::json installFiles = nullptr) {
  nlohmann::json item = {{"ItemName", name},
                         {"numberWithMainAppInstall", "1"},
                         {"SearchPath", "/Applications/Korvid Utilities/" + name + ".app"},
                         {"Copy Destination Folder", "/Applications/Korvid Utilities"},
                         {"Install Files Folder", "/Files/" + name},
                         {"Path", "Items/" + name + ".plist"}};
  item.update(extra);
  if (installFiles.is_null()) installFiles = {{name + " ReadMe.txt", "read me"}};
  return {{"item", item},
          {"installFiles", installFiles},
          {"archive", {{"entries", {{name + ".app/Contents/Info.plist", "<plist/>"}}}}}};
}

// A disc "/Volumes/Sample" with the given items, its list beside "disc.plist".
nlohmann::json disc(std::vector<nlohmann::json> items);

struct RunOutcome {
  int status = -1;     // the installer's, as its transcript says
  int hubStatus = -1;  // the parent installer's, which passes the installer's on
  bool resultsShown = false;
  std::vector<std::pair<std::string, std::string>> rows;  // name, result text
  std::vector<nlohmann::json> dialogs;
  std::vector<nlohmann::json> outputErrors;  // command-output windows
  std::string accessErrorText = "Administrator rights are needed to install the software.";
};

// The environment of a run: the machine's, quick pauses, the built tools.
std::map<std::string, std::string> runEnvironment(const Machine& machine,
                                                  const std::vector<std::string>& answers,
                                                  const std::map<std::string, std::string>& extra);

// Makes the disc inside the machine and runs the installer through HUB.
// zep is the online-service switch the parent installer sends.
RunOutcome runWithHub(const Machine& machine, nlohmann::json disc, const std::vector<std::string>& answers,
                      std::map<std::string, std::string> extraEnv, const std::string& zep = "0");

// Runs the installer through HUB on the disc already made in the machine.
RunOutcome runHub(const Machine& machine, const std::vector<std::string>& answers,
                  std::map<std::string, std::string> extraEnv, const std::string& zep = "0");

// What the transcript says about a run that has ended.
RunOutcome outcomeOf(const Machine& machine);

// An application "<name>.app" that keeps running for a while.
PeerProcess startBlocker(const Machine& machine, const std::string& name);

// Builds the disc in the machine (in this process).
void makeDiscIn(const Machine& machine, const nlohmann::json& disc);

}  // namespace ostrand::testing
