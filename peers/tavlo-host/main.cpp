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
#include "peers/tavlo-host/HostRecord.h"
#include "peers/tavlo-host/Import.h"
#include "peers/tavlo-host/Ingest.h"
#include "peers/tavlo-host/LeftOut.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/radhost/MIORAD.h"

using nlohmann::json;
using tavlo_host::clipJson;
using tavlo_host::toJson;

namespace {

constexpr const char* kUsage =
    "usage: tavlo-host [--plugin BUNDLE] [--host-bundle BUNDLE] COMMAND ARGS\n"
    "  volumes PATH...   the recognised volumes among PATH... (path, name, movies)\n"
    "  clips PATH        the clips of the volume at PATH with every property\n"
    "  summary PATH      one line per clip of the volume at PATH, for people\n"
    "  formats           the plug-in's target formats for this host\n"
    "%s%s"
    "The plug-in is Tavlo.bundle beside this program unless --plugin names one;\n"
    "--host-bundle gives the host's own bundle (its CFBundleVersion and strings).\n"
    "Movie files found where clips go that are no clips are named on standard\n"
    "error with the reason.\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

std::string usageText() {
  std::string text = kUsage;
  text.replace(text.find("%s%s"), 4, std::string(kIngestUsage) + kImportUsage);
  return text;
}

int usageError(const char* why) { return platform::usageError("tavlo-host", why); }

int failure(const std::string& why) {
  std::fprintf(stderr, "tavlo-host: %s\n", why.c_str());
  return 1;
}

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
  std::string pluginPath =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "Tavlo.bundle").string();
  // The command ends the options: what follows is the command's own.
  auto command_line = platform::parseCommandLine(
      {"tavlo-host",
       usageText(),
       {{"--plugin", platform::OptionValue::Required}, {"--host-bundle", platform::OptionValue::Required}},
       platform::OperandPlacement::EndsOptions},
      argc, argv);
  if (command_line.exitStatus) return *command_line.exitStatus;
  if (auto plugin = command_line.line.value("--plugin")) pluginPath = *plugin;
  if (auto host = command_line.line.value("--host-bundle")) platform::Bundle::setMainBundlePath(*host);
  const std::vector<std::string>& operands = command_line.line.operands();
  if (operands.empty()) return usageError("no command");
  std::string command = operands[0];
  std::vector<std::string> args(operands.begin() + 1, operands.end());
  if (command != "volumes" && command != "clips" && command != "summary" && command != "formats" &&
      command != "ingest" && command != "import") {
    return usageError("unknown command");
  }
  if ((command == "volumes" && args.empty()) ||
      ((command == "clips" || command == "summary") && args.size() != 1) ||
      (command == "formats" && !args.empty()) ||
      ((command == "ingest" || command == "import") && args.empty())) {
    return usageError("wrong arguments");
  }

  // A command's help and its usage errors need no plug-in.
  if (auto exit = command == "ingest"   ? checkIngestOptions(args)
                  : command == "import" ? checkImportOptions(args)
                                        : std::nullopt) {
    return *exit;
  }
  auto bundle = platform::Bundle::open(pluginPath);
  if (!bundle) return failure("no plug-in bundle at " + pluginPath);
  auto* entry = static_cast<radhost::MIORADPluginEntry*>(bundle->principalClass());
  if (!entry || entry->interfaceVersion != radhost::kMIORADInterfaceVersion || !entry->createFactory) {
    return failure("cannot load the plug-in: " +
                   (bundle->loadError().empty() ? "no entry" : bundle->loadError()));
  }
  std::unique_ptr<radhost::MIORADPluginRegisterBundle> factory(entry->createFactory());
  const auto* plugins = bundle->infoDictionary().get("RADPlugins");
  const auto* first = plugins ? plugins->at(0) : nullptr;
  radhost::MIORADPlugin* plugin =
      factory->pluginForID(first ? std::optional(first->stringFor("PluginID")) : std::nullopt);
  if (!plugin) return failure("the plug-in does not answer to its identifier");
  plugin->initialize();
  plugin->activate();

  json out = json::array();
  int status = 0;
  if (command == "ingest" || command == "import") {
    status = command == "ingest" ? runIngest(*plugin, args) : runImport(*plugin, args);
    plugin->deactivate();
    plugin->shutdown();
    return status;
  }
  if (command == "formats") {
    out = toJson(plugin->targetFormats());
  } else if (command == "volumes") {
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
  plugin->deactivate();
  plugin->shutdown();
  if (status != 0) return status;
  if (command == "summary") {
    for (const auto& c : out) {
      auto text = [&](const char* key) {
        return c[key].is_string() ? c[key].get<std::string>() : std::string("-");
      };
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
