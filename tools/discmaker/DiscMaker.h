// Test discs from a compact JSON description: the install list and the files
// beside it, the disc's "Install Files Folder" trees, ".dat" ZIP archives with
// their item descriptions, PDF items and programs to launch.
//
// Every path of a description is a logical path, placed under the system root
// (OSTRAND_ROOT) when written. The description:
//
//   {
//     "disc": "/Volumes/Sample",                 disc root (required)
//     "list": "/tmp/Install/InstallList.plist",  where the install list goes (required)
//     "discPlist": true,                         write "disc.plist" beside the list
//     "listText": "...",                         write this text as the list instead
//     "folders": ["/Applications"],              folders to create
//     "files": {"/logical/path": "text"},        files anywhere
//     "installed": {"/Applications/X.app/f": "text"}, the installed system root
//                                                (an old copy to update); "/"-ending = folder
//     "plists": {"/Volumes/Sample/Sub/Custom.plist": {...}}, property lists anywhere
//     "archives": [ARCHIVE...],                  archives at disc paths
//     "items": [ITEM...]                         in installation order
//     "plists": {"/logical/path": {...}},        property lists given as JSON
//     "customBundles": [{"path": ".../Custom.bundle", "result": 5,
//                        "touch": "/tmp/called", "loadable": true,
//                        "instances": "/tmp/count"}],   ("instances": the
//                                                 file gets how many instances
//                                                 the loaded code has made, 1
//                                                 for code loaded afresh)
//     "readMeLaunchers": [{"path": ".../SubItemReadMe/Read Me.app",
//                          "version": "1.2.0", "text": "..."}]   (no "version":
//                                                 no ReadMeInfo.plist)
//     "accInstall": {"0": ITEM, "IsWriteToAULog": true}   "ACCInstall.plist"
//                                                 beside the list; ITEM entries
//                                                 are made like the list's
//     "components": [COMPONENT...]               component packages
//   }
//   "disc" and "list" may both be left out when "components" is given.
//   In "files", "installed", "installFiles" and a component's "items" a value
//   {"link": "target"} makes a symbolic link with that target, as given.
//   A sub-item is an entry of "archives" (its "description" is the sub-item's
//   "SubItem") with its information plist in "plists".
//
//   ITEM: {
//     "item": {...},                  the item dictionary of the list, as JSON
//     "installFiles": {"rel": "text"} below disc + item's "Install Files Folder"
//     "archive": ARCHIVE              at disc + item's "Path" (no "description" needed)
//     "pdf": "text",                  the PDF at the item's "PDFPath"
//     "launchMe": PROGRAM             the program of the item's "LaunchMe"
//   }
//   ARCHIVE: {"description": "/Items/X.plist", "entries": {"X.app/Contents/Info.plist": "text"},
//             "formatVersion": "1.0", "version": "2.0.1", "broken": false, "expandedSize": N}
//     Entries ending in "/" are folders; parent folders are added. An entry
//     {"randomBytes": N} holds N pseudo-random (incompressible) bytes, for
//     archives that take a while to write. "broken"
//     writes bytes that are no ZIP archive. "expandedSize" states the
//     description's size instead of the entries' sum. The description lists
//     every file as "individualFiles" (name and size), so one archive serves
//     a sub-item in either mode. Image-library, online-service library and
//     task archives are ARCHIVEs at the disc paths their keys name ("RIX"
//     folder F: "F/N.plist" for its last component N).
//   PROGRAM: {"result": 2, "seconds": 0.2, "touch": "/tmp/ran", "target": "parent"}
//     A bundle when the launch path ends in ".app", else an executable (for
//     "RootCommand", the executable inside the launch path). "result" sends
//     'IFin' with that code to "target" ("parent", a signature of four
//     characters or a bundle identifier); without it the program just runs
//     for "seconds" and quits. "touch" is written when it runs.
//   COMPONENT: {"folder": "/tmp/Package",        the package folder (required)
//               "infoName": "Component.plist",   the component info file's name (this by default)
//               "info": {...},                   its dictionary, as JSON
//               "items": {"rel": "text"}}        the items beside it; "rel/" makes a folder
//     The installer bundle of Options.installerBundle is copied into the
//     folder under its own name.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/Plist.h"
#include "platform/foundation/Result.h"

namespace discmaker {

struct Options {
  // The program copied into every launched bundle or root command.
  std::string launchMeProgram;
  // The executable of every loadable "Custom.bundle" (discmaker-custom-process).
  std::string customProcessModule = {};
  // The launcher program copied into every read-me launcher (Leafwick).
  std::string leafwickProgram = {};
  // The installer bundle (a real path) copied into every component package.
  std::string installerBundle = {};
};

platform::Status makeDisc(const nlohmann::json& description, const Options& options);

// From now on SIGINT and SIGTERM remove the archive being written (it is
// written under a temporary name and renamed into place when complete)
// before the program ends by the signal.
void removeUnfinishedOnInterrupt();

// JSON values as property-list values (integers stay integers).
platform::PlistValue plistFromJson(const nlohmann::json& value);

// The name of the configuration the launched program reads beside itself.
inline constexpr const char* kLaunchMeConfigSuffix = ".launchme.plist";
// The configuration of a custom bundle, in its resources: "Result" (the
// number its method answers) and "Touch" (a file that receives the paths).
inline constexpr const char* kCustomProcessConfig = "Custom.plist";

}  // namespace discmaker
