// The parts of a disc that sub-items and the pre-install item bring: property
// lists given as JSON, custom-process bundles, read-me launchers and
// "ACCInstall.plist".
#include <stdlib.h>

#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/SystemRoot.h"
#include "tools/discmaker/DiscMakerParts.h"
#include "tools/readme-launcher/LauncherCopy.h"

namespace discmaker {

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::Error;
using platform::Ok;
using platform::PlistValue;
using platform::Status;
using platform::systemError;

namespace {

// The property list and the executable are written for every bundle, but one with "loadable" false
// stops there. It gets a line of text as its executable, needs no module and has no Custom.plist.
Status makeCustomBundle(const json& spec, const Options& options) {
  std::string bundle = spec.value("path", std::string());
  if (bundle.empty()) return Error{"a custom bundle needs \"path\""};
  // "CFBundleExecutable" has to match the file name under Contents/MacOS below, because that key
  // is how a bundle's code is found.
  PlistValue info(PlistValue::Dict{{"CFBundleExecutable", "Custom"},
                                   {"CFBundleIdentifier", "com.korvid.test.CustomProcess"},
                                   {"CFBundleName", "Custom"},
                                   {"CFBundlePackageType", "BNDL"}});
  if (Status st = writePlistAt(bundle + "/Contents/Info.plist", info); !st) return st;
  std::string executable = bundle + "/Contents/MacOS/Custom";
  if (!spec.value("loadable", true)) return writeTextAt(executable, "this is no loadable object\n");
  if (options.customProcessModule.empty()) return Error{"no custom-process module was given"};
  // The write helpers take logical paths, but std::filesystem works on real ones, so the path is
  // mapped here before the folder is made and the module copied.
  std::string real = platform::realPath(executable);
  std::error_code ec;
  fs::create_directories(fs::path(real).parent_path(), ec);
  // This call sets ec anew, so a folder that could not be created shows up here as a failed copy.
  fs::copy_file(options.customProcessModule, real, fs::copy_options::overwrite_existing, ec);
  if (ec) return systemError("cannot copy " + options.customProcessModule, ec);
  PlistValue config(PlistValue::Dict{{"Result", static_cast<int64_t>(spec.value("result", 1))}});
  if (std::string touch = spec.value("touch", std::string()); !touch.empty()) config.set("Touch", touch);
  if (std::string count = spec.value("instances", std::string()); !count.empty())
    config.set("Instances", count);
  return writePlistAt(bundle + "/Contents/Resources/" + kCustomProcessConfig, config);
}

// Expects a non-empty "path", which makeExtras checks before calling.
Status makeReadMeLauncher(const json& spec, const Options& options) {
  if (options.leafwickProgram.empty()) return Error{"no launcher program was given (--leafwick)"};
  readme_launcher::LauncherCopySpec copy;
  copy.executable = options.leafwickProgram;
  copy.output = platform::realPath(spec.value("path", std::string()));
  if (spec.contains("version")) copy.version = spec["version"].get<std::string>();
  // The launcher's document is written in a folder of its own and copied
  // into the bundle by the launcher-copy maker.
  std::string scratch = (fs::temp_directory_path() / "discmaker-readme-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on scratch holds the name of the
  // folder really made.
  if (!::mkdtemp(scratch.data())) return Error{"cannot create a temporary folder"};
  std::string document = scratch + "/ReadMe.txt";
  // A failure is kept in made instead of being returned at once, so the temporary folder is
  // removed on every path from here. The removal has its own error code, which does not change the
  // result.
  Status made = platform::writeFileAtomically(document, spec.value("text", std::string("Read me.\n")));
  if (made) {
    copy.documents[""] = document;
    made = readme_launcher::makeLauncherCopy(copy);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return made;
}

}  // namespace

// Stops at the first failure and returns it. What was made before that stays on disk, and the
// later kinds are not started.
Status makeExtras(const json& description, const Options& options) {
  // value() returns a copy, and items() only refers to the object it is called on. The copy needs
  // a name to outlive the loop, while the loops below run over the temporary array itself, which
  // the range-for keeps alive.
  const json plists = description.value("plists", json::object());
  for (const auto& [path, value] : plists.items()) {
    if (Status st = writePlistAt(path, plistFromJson(value)); !st) return st;
  }
  for (const json& spec : description.value("customBundles", json::array())) {
    if (Status st = makeCustomBundle(spec, options); !st) return st;
  }
  for (const json& spec : description.value("readMeLaunchers", json::array())) {
    if (spec.value("path", std::string()).empty()) return Error{"a read-me launcher needs \"path\""};
    if (Status st = makeReadMeLauncher(spec, options); !st) return st;
  }
  if (description.contains("accInstall")) {
    const std::string disc = description.value("disc", std::string());
    const std::string list = description.value("list", std::string());
    PlistValue acc(PlistValue::Dict{});
    for (const auto& [key, value] : description["accInstall"].items()) {
      if (value.is_object() && value.contains("item")) {
        if (Status st = makeItemEntry(disc, value, options); !st) return st;
        acc.set(key, plistFromJson(value["item"]));
      } else {
        acc.set(key, plistFromJson(value));
      }
    }
    // Swaps the last component of the list's path: /tmp/Install/InstallList.plist gives
    // /tmp/Install/ACCInstall.plist.
    std::string beside =
        platform::appendPathComponent(platform::deletingLastPathComponent(list), "ACCInstall.plist");
    if (Status st = writePlistAt(beside, acc); !st) return st;
  }
  return Ok{};
}

}  // namespace discmaker
