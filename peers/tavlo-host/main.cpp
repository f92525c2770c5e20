// tavlo-host: the host editor's side of the log-and-transfer interface, as a
// command line. Loads a plug-in bundle, asks it about folders and prints
// what it answers as JSON.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/tavlo-host/ClipJson.h"
#include "peers/tavlo-host/HostPlugin.h"
#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/Import.h"
#include "peers/tavlo-host/Ingest.h"
#include "peers/tavlo-host/LeftOut.h"
#include "peers/tavlo-host/MltPlaylist.h"
#include "peers/tavlo-host/PathCheck.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/radhost/MIORAD.h"

using nlohmann::json;
using tavlo_host::clipJson;
using tavlo_host::toJson;

namespace {

// The %s%s%s is a marker that usageText() replaces as plain text; this string is not a printf
// format.
constexpr const char* kUsage =
    "usage: tavlo-host [--plugin BUNDLE] [--host-bundle BUNDLE] COMMAND ARGS\n"
    "  volumes PATH...   the recognised volumes among PATH... (path, name, movies)\n"
    "  clips PATH        the clips of the volume at PATH with every property\n"
    "  summary PATH      one line per clip of the volume at PATH, for people\n"
    "  formats           the plug-in's target formats for this host\n"
    "%s%s%s"
    "The plug-in is Tavlo.bundle beside this program unless --plugin names one;\n"
    "--host-bundle gives the host's own bundle (its CFBundleVersion and strings).\n"
    "Movie files found where clips go that are no clips are named on standard\n"
    "error with the reason.\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The 6 is the length of the marker. The marker must stay in kUsage: without it find() gives npos
// and replace() throws.
std::string usageText() {
  std::string text = kUsage;
  text.replace(text.find("%s%s%s"), 6, std::string(kIngestUsage) + kImportUsage + kMltUsage);
  return text;
}

int usageError(const char* why) { return platform::usageError("tavlo-host", why); }

int failure(const std::string& why) {
  std::fprintf(stderr, "tavlo-host: %s\n", why.c_str());
  return 1;
}

// An empty list can mean no clips, no answer from the plug-in, or clips without a movie path,
// since empty paths are left out.
std::vector<std::string> moviePaths(radhost::MIORADPlugin& plugin, const radhost::VolumeRef& volume) {
  std::vector<std::string> paths;
  auto clips = plugin.clipsForVolume(volume);
  if (!clips) return paths;
  for (const auto& clip : *clips) {
    if (std::string path = tavlo_host::moviePathOf(*clip); !path.empty()) paths.push_back(path);
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  platform::RunLoop::main();
  // /proc/self/exe leads to the running program itself, so the default bundle is found whatever
  // the working directory: /opt/t/tavlo-host gives /opt/t/Tavlo.bundle.
  std::string pluginPath =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "Tavlo.bundle").string();
  // The command ends the options: what follows is the command's own.
  auto command_line = platform::parseCommandLine(
      {"tavlo-host",
       usageText(),
       {{"--plugin", platform::OptionValue::Required}, {"--host-bundle", platform::OptionValue::Required}},
       platform::OperandPlacement::EndsOptions},
      argc, argv);
  // A status set here means that parsing has already settled the outcome, so nothing else may run.
  if (command_line.exitStatus) return *command_line.exitStatus;
  if (auto plugin = command_line.line.value("--plugin")) pluginPath = *plugin;
  const std::string hostBundle = command_line.line.value("--host-bundle").value_or("");
  // Set before the plug-in is loaded, so that code run by the load already finds the host's
  // bundle.
  if (!hostBundle.empty()) platform::Bundle::setMainBundlePath(hostBundle);
  const std::vector<std::string>& operands = command_line.line.operands();
  if (operands.empty()) return usageError("no command");
  std::string command = operands[0];
  std::vector<std::string> args(operands.begin() + 1, operands.end());
  // Names are checked before argument counts, and the last else of the command branches relies on
  // it: only clips and summary can get there.
  if (command != "volumes" && command != "clips" && command != "summary" && command != "formats" &&
      command != "ingest" && command != "import" && command != "mlt") {
    return usageError("unknown command");
  }
  // volumes needs at least one path, clips and summary exactly one, formats none; ingest, import
  // and mlt need something to parse.
  if ((command == "volumes" && args.empty()) ||
      ((command == "clips" || command == "summary") && args.size() != 1) ||
      (command == "formats" && !args.empty()) ||
      ((command == "ingest" || command == "import" || command == "mlt") && args.empty())) {
    return usageError("wrong arguments");
  }
  // The paths named must exist (ingest and import check their own).
  if (!hostBundle.empty()) {
    if (auto problem = tavlo_host::pathProblem(hostBundle)) return failure("host bundle " + *problem);
  }
  if (command == "volumes" || command == "clips" || command == "summary") {
    for (const std::string& path : args) {
      if (auto problem = tavlo_host::pathProblem(path)) return failure(*problem);
    }
  }

  // A command's help and its usage errors need no plug-in.
  if (auto exit = command == "ingest"   ? checkIngestOptions(args)
                  : command == "import" ? checkImportOptions(args)
                                        : std::nullopt) {
    // A status from the checks ends the run; nullopt, as for the other commands, lets it go on.
    return *exit;
  }
  std::string why;
  auto host = tavlo_host::HostPlugin::load(pluginPath, why);
  if (!host) return failure(why);
  // Borrowed from host, so it is valid only until host.reset().
  radhost::MIORADPlugin* plugin = &host->plugin();

  json out = json::array();
  int status = 0;
  if (command == "mlt") return runMlt(*plugin, args);
  if (command == "ingest" || command == "import") {
    return command == "ingest" ? runIngest(*plugin, args) : runImport(*plugin, args);
  }
  if (command == "formats") {
    out = toJson(plugin->targetFormats());
  } else if (command == "volumes") {
    // A path the plug-in does not recognise is left out of the output and does not change the exit
    // status, but its movie files are still reported, against an empty list.
    for (const std::string& path : args) {
      auto volume = plugin->volumeWithPath(path, nullptr);
      const std::vector<std::string> movies =
          volume ? moviePaths(*plugin, volume) : std::vector<std::string>{};
      tavlo_host::reportMoviesLeftOut(path, movies);
      if (!volume) continue;
      out.push_back({{"path", volume->path()}, {"name", volume->name()}, {"movies", movies}});
    }
  } else {
    auto volume = plugin->volumeWithPath(args[0], nullptr);
    std::vector<std::string> movies;
    // Without a volume the plug-in is not asked for clips, and the report below gets an empty
    // movie list.
    auto clips = volume ? plugin->clipsForVolume(volume) : std::nullopt;
    if (clips) {
      for (const auto& clip : *clips) {
        out.push_back(clipJson(*clip));
        movies.push_back(tavlo_host::moviePathOf(*clip));
      }
    }
    tavlo_host::reportMoviesLeftOut(args[0], movies);
    if (!volume) status = failure(args[0] + " is not a volume of this plug-in");
  }
  // The volume and clip references of the branches above are out of scope by now, so none of them
  // outlives the plug-in; out holds its own copies of the values.
  host.reset();
  if (status != 0) return status;
  if (command == "summary") {
    for (const auto& c : out) {
      // Gives "-" for a value that is not a string, such as null. The key itself must be present,
      // as operator[] on a const json does not add one.
      auto text = [&](const char* key) {
        return c[key].is_string() ? c[key].get<std::string>() : std::string("-");
      };
      // get<bool>() and get<unsigned>() throw on null, so clipJson must give real values here. The
      // strings from text() live until printf returns, which keeps each c_str() valid.
      std::printf("%s: %s start %s (%s), %s, %s %s ISO %s, sound %u Hz x%u, id %s\n", text("name").c_str(),
                  text("displayFormat").c_str(), text("mediaStart").c_str(),
                  c["isDropFrame"].get<bool>() ? "drop frame" : "non-drop", text("deviceModelName").c_str(),
                  text("tavlo_Av").c_str(), text("tavlo_Tv").c_str(), text("tavlo_ISO").c_str(),
                  c["sampleRate"].get<unsigned>(), c["numberOfAudioChannels"].get<unsigned>(),
                  text("clipID").c_str());
    }
  } else {
    std::printf("%s\n", out.dump(2).c_str());
  }
  return 0;
}
