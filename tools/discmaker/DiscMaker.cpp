/*
 * Builds the files of a test disc from a JSON description: component packages, plain files and
 * links, property lists, zip archives with their description files, programs to launch, and the
 * install list that names the items. makeDisc is the way in; it turns the JSON library's
 * exceptions into errors around a run that goes through the sections in a fixed order and stops at
 * the first failure, leaving what was already written. Most paths are logical ones, mapped by
 * platform::realPath just before the file system is touched. The name of the archive being written
 * is global state shared with the signal handler, so archives must be written one at a time.
 */
#include "tools/discmaker/DiscMaker.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/SystemRoot.h"
#include "tools/discmaker/DiscMakerParts.h"

namespace discmaker {

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::Error;
using platform::Ok;
using platform::PlistValue;
using platform::Status;
using platform::systemError;

// Converts by recursion, keeping the nesting: {"a": [1, true, null]} becomes a dictionary whose
// array holds 1, true and an empty string.
PlistValue plistFromJson(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return PlistValue(value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return PlistValue(value.get<int64_t>());
    case json::value_t::number_float:
      return PlistValue(value.get<double>());
    case json::value_t::string:
      return PlistValue(value.get<std::string>());
    case json::value_t::array: {
      PlistValue::Array array;
      for (const json& element : value) array.push_back(plistFromJson(element));
      return PlistValue(std::move(array));
    }
    case json::value_t::object: {
      PlistValue::Dict dict;
      for (const auto& [key, element] : value.items()) dict.emplace(key, plistFromJson(element));
      return PlistValue(std::move(dict));
    }
    // Null ends up here. An empty string in its place keeps the key in its dictionary and the
    // later elements of an array at their index.
    default:
      return PlistValue("");
  }
}

namespace {

// A missing key and a value of another type both give an empty string, so callers need to test
// only for empty.
std::string stringOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Status writeText(const std::string& logical, std::string_view text, mode_t mode = 0644) {
  // The parent folders are made from the mapped path, so a description can name a file without
  // listing its folders.
  std::string real = platform::realPath(logical);
  std::error_code ec;
  fs::create_directories(fs::path(real).parent_path(), ec);
  if (ec) return systemError("cannot create the folder of " + real, ec);
  return platform::writeFileAtomically(real, text, mode);
}

Status writePlist(const std::string& logical, const PlistValue& value) {
  auto xml = platform::toXmlPlist(value);
  if (!xml) return Error{logical + ": " + xml.error()};
  return writeText(logical, *xml);
}

Status makeFolder(const std::string& logical) {
  std::error_code ec;
  // A folder that exists already is no error, so descriptions may name the same one repeatedly.
  fs::create_directories(platform::realPath(logical), ec);
  if (ec) return systemError("cannot create " + logical, ec);
  return Ok{};
}

Status writeFiles(const std::string& base, const json& files) {
  // Each value decides what is made: an object with a "link" string becomes a link, text is
  // written as it is, and other JSON is written as its own source, so {"x": 1} gives a file
  // holding {"x":1}. A key that ends in "/" makes a folder and its value is ignored.
  if (!files.is_object()) return Error{"files below " + base + " must be an object of path to text"};
  for (const auto& [relative, text] : files.items()) {
    // Below "/" the key is already the full logical path; otherwise it is joined to the base.
    std::string path = base == "/" ? relative : platform::appendPathComponent(base, relative);
    if (text.is_object() && text.contains("link") && text["link"].is_string()) {
      // A symbolic link, its target written as given (a real path, or
      // relative to the link's folder).
      std::string real = platform::realPath(path);
      std::error_code ec;
      fs::create_directories(fs::path(real).parent_path(), ec);
      // create_symlink fails when the name is taken, so an earlier file or link goes first. Each
      // call overwrites ec, which is enough: if the folder or the removal failed, making the link
      // fails as well.
      fs::remove(real, ec);
      fs::create_symlink(text["link"].get<std::string>(), real, ec);
      if (ec) return systemError("cannot make the link " + real, ec);
      continue;
    }
    Status st = relative.ends_with("/")
                    ? makeFolder(path)
                    : writeText(path, text.is_string() ? text.get<std::string>() : text.dump());
    if (!st) return st;
  }
  return Ok{};
}

// The archive being written, by its temporary name, for the signal handler:
// the name is complete before the flag is set and the flag is cleared before
// the name changes, both on the one thread that writes.
char gUnfinished[PATH_MAX] = {0};
volatile sig_atomic_t gHasUnfinished = 0;

// Runs as a signal handler, so it may use only calls allowed there, such as unlink, signal and
// raise. Restoring the default action and raising the signal again lets the process end by that
// signal, which is what its parent then sees.
extern "C" void removeUnfinishedAndEnd(int signal) {
  if (gHasUnfinished) ::unlink(gUnfinished);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Marks a temporary archive as unfinished for as long as the object lives. Leaving the scope
// clears the mark on success and on each early return; copying is forbidden because the first copy
// destroyed would clear it too soon.
class Unfinished {
 public:
  explicit Unfinished(const std::string& path) {
    // The closing zero byte must fit too. A longer path is not marked: the archive is still
    // written, but a signal would leave its temporary file behind.
    if (path.size() >= sizeof gUnfinished) return;
    std::memcpy(gUnfinished, path.c_str(), path.size() + 1);
    gHasUnfinished = 1;
  }
  ~Unfinished() { gHasUnfinished = 0; }
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
};

// N bytes that deflate cannot shrink (xorshift), the same on every run.
std::string randomBytes(size_t n) {
  std::string bytes(n, '\0');
  // The state must not start at zero, since shifts and exclusive-ors of zero stay zero and every
  // byte would be the same.
  uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes[i] = static_cast<char>(x >> 56);
  }
  return bytes;
}

// Folders first (every parent of every entry), then the files, in name order;
// written beside the archive's name and renamed into place once complete, so
// an archive at its name is always whole.
Status writeZip(const std::string& real, const std::map<std::string, std::string>& files,
                const std::set<std::string>& folders) {
  // For "Disc/Foo.dat" and process 42 the temporary name is "Disc/.Foo.dat.part-42". It lies in
  // the same folder so that the rename stays within one file system, and the process number keeps
  // two runs apart.
  const fs::path target(real);
  const std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(::getpid())))
          .string();
  // Marked before the file is created, so that there is no moment when it exists unknown to the
  // handler.
  Unfinished unfinished(temporary);
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  auto fail = [&](const std::string& what) {
    // The message is put together before the archive is freed, because libarchive's error text
    // belongs to it.
    Status st = Error{real + ": " + what + ": " +
                      (archive_error_string(a) ? archive_error_string(a) : "unknown error")};
    archive_write_free(a);
    ::unlink(temporary.c_str());
    return st;
  };
  if (archive_write_open_filename(a, temporary.c_str()) != ARCHIVE_OK)
    return fail("cannot create the archive");
  // Null content means a folder; an empty string means a file of no bytes.
  auto add = [&](const std::string& name, const std::string* content) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, content ? AE_IFREG : AE_IFDIR);
    // Programs inside bundles must be executable: "Foo.app/Contents/MacOS/Foo" gets 0755, while
    // "Foo.app/Contents/Info.plist" gets 0644.
    archive_entry_set_perm(e, content ? (name.find("/MacOS/") != std::string::npos ? 0755 : 0644) : 0755);
    archive_entry_set_size(e, content ? static_cast<la_int64_t>(content->size()) : 0);
    // A fixed time keeps the entry independent of when the archive is made.
    archive_entry_set_mtime(e, 1700000000, 0);
    // The header must come before the data. An empty file is complete with its header alone, and a
    // short write counts as a failure.
    bool ok =
        archive_write_header(a, e) == ARCHIVE_OK &&
        (!content || content->empty() ||
         archive_write_data(a, content->data(), content->size()) == static_cast<la_ssize_t>(content->size()));
    archive_entry_free(e);
    return ok;
  };
  // In the set's order "a" comes before "a/b", so a parent is always added before what lies in it.
  for (const std::string& folder : folders) {
    if (!add(folder + "/", nullptr)) return fail("cannot add " + folder);
  }
  for (const auto& [name, content] : files) {
    if (!add(name, &content)) return fail("cannot add " + name);
  }
  // Closing writes the zip's directory of entries, so a failure here means an incomplete archive
  // that must not be renamed into place.
  if (archive_write_close(a) != ARCHIVE_OK) return fail("cannot finish the archive");
  archive_write_free(a);
  if (::rename(temporary.c_str(), real.c_str()) != 0) {
    // errno is taken before unlink, which could change it.
    Status st = systemError(real + ": cannot put the archive in place", errno);
    ::unlink(temporary.c_str());
    return st;
  }
  return Ok{};
}

// Makes a pair of files with one base name: "Foo.plist" describes the archive "Foo.dat" beside it.
// The entries are first gathered in memory, because the archive and its description are both drawn
// from them.
Status makeArchive(const std::string& disc, const json& spec, const std::string& defaultDescription) {
  std::string description = stringOf(spec, "description");
  if (description.empty()) description = defaultDescription;
  if (description.empty()) return Error{"an archive without \"description\" and without an item \"Path\""};
  std::string descriptionPath = platform::appendPathComponent(disc, description);
  std::string archivePath = platform::deletingPathExtension(descriptionPath) + ".dat";

  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::vector<std::string> topLevel;
  uint64_t expanded = 0;
  json entries = spec.value("entries", json::object());
  for (const auto& [name, text] : entries.items()) {
    std::string clean = name;
    bool folder = clean.ends_with("/");
    while (clean.ends_with("/")) clean.pop_back();
    // A name made up of slashes alone has nothing left and is skipped.
    if (clean.empty()) continue;
    // The first path component, "Foo.app" for "Foo.app/Contents/x", listed once however many
    // entries share it.
    std::string top = clean.substr(0, clean.find('/'));
    if (std::find(topLevel.begin(), topLevel.end(), top) == topLevel.end()) topLevel.push_back(top);
    // Enters each parent folder: "a/b/c.txt" adds "a" and "a/b", and the set drops repeats.
    for (size_t slash = clean.find('/'); slash != std::string::npos; slash = clean.find('/', slash + 1)) {
      folders.insert(clean.substr(0, slash));
    }
    if (folder) {
      folders.insert(clean);
    } else {
      if (text.is_object() && text.contains("randomBytes") && text["randomBytes"].is_number_unsigned()) {
        files[clean] = randomBytes(text["randomBytes"].get<size_t>());
      } else {
        files[clean] = text.is_string() ? text.get<std::string>() : text.dump();
      }
      // Only files add to the total; folders count nothing.
      expanded += files[clean].size();
    }
  }

  if (Status st = makeFolder(platform::deletingLastPathComponent(archivePath)); !st) return st;
  // A broken archive replaces only the .dat file; the description below still lists the entries as
  // if they were there.
  if (spec.value("broken", false)) {
    if (Status st = writeText(archivePath, "PK\x03\x04 this is no archive"); !st) return st;
  } else if (Status st = writeZip(platform::realPath(archivePath), files, folders); !st) {
    return st;
  }

  std::string format = stringOf(spec, "formatVersion");
  // One top-level item gives "1.0"; several, or none at all, give "2.0". A stated formatVersion
  // overrides this, even where it does not fit the entries.
  if (format.empty()) format = topLevel.size() == 1 ? "1.0" : "2.0";
  PlistValue::Array compressed(topLevel.begin(), topLevel.end());
  PlistValue::Array individual;
  for (const auto& [name, content] : files) {
    // Only the last part of the name is listed: "a/b/c.txt" with 5 bytes gives "c.txt" and 5.
    individual.push_back(PlistValue(PlistValue::Dict{{"individualFile", platform::lastPathComponent(name)},
                                                     {"fileSize", static_cast<int64_t>(content.size())}}));
  }
  // A stated size stands for contents too large to write for a test.
  if (auto stated = spec.find("expandedSize"); stated != spec.end() && stated->is_number_integer())
    expanded = static_cast<uint64_t>(std::max<int64_t>(0, stated->get<int64_t>()));
  // A stated size changes only this total, so it can differ from the sum of the fileSize values.
  PlistValue info(PlistValue::Dict{{"compressedItems", PlistValue(std::move(compressed))},
                                   {"expandedSize", static_cast<int64_t>(expanded)},
                                   {"individualFiles", PlistValue(std::move(individual))}});
  if (std::string version = stringOf(spec, "version"); !version.empty()) info.set("mainItemVersion", version);
  PlistValue plist(PlistValue::Dict{{"fileFormat", PlistValue(PlistValue::Dict{{"formatVersion", format}})},
                                    {"itemInformation", std::move(info)}});
  return writePlist(descriptionPath, plist);
}

Status copyProgram(const Options& options, const std::string& logical) {
  if (options.launchMeProgram.empty()) return Error{"no program to launch was given (--launchme)"};
  std::string real = platform::realPath(logical);
  std::error_code ec;
  fs::create_directories(fs::path(real).parent_path(), ec);
  fs::copy_file(options.launchMeProgram, real, fs::copy_options::overwrite_existing, ec);
  if (ec) return systemError("cannot copy " + options.launchMeProgram + " to " + real, ec);
  // The copy must be executable whatever mode the source had.
  fs::permissions(real, fs::perms(0755), ec);
  return Ok{};
}

// Puts a copy of the launch program where the item's LaunchMe entry points and writes its settings
// next to it.
Status makeProgram(const std::string& disc, const json& item, const json& spec, const Options& options) {
  const json launchMe = item.value("LaunchMe", json::object());
  std::string launchPath = stringOf(launchMe, "LaunchPath");
  PlistValue absolute = plistFromJson(launchMe.value("AbsolutePath", json(false)));
  // LaunchPath is relative to the disc unless AbsolutePath is true. The value is judged as a
  // property-list value, so it need not be a JSON boolean.
  if (!platform::truthValue(&absolute)) launchPath = disc + launchPath;
  if (launchPath.empty()) return Error{"\"launchMe\" needs the item's LaunchMe/LaunchPath"};

  // Only the settings that are stated are written; the others stay absent from the file.
  PlistValue config(PlistValue::Dict{});
  if (spec.contains("result")) config.set("Result", plistFromJson(spec["result"]));
  if (spec.contains("seconds")) config.set("Seconds", plistFromJson(spec["seconds"]));
  if (std::string touch = stringOf(spec, "touch"); !touch.empty()) config.set("Touch", touch);
  if (std::string target = stringOf(spec, "target"); !target.empty()) config.set("Target", target);

  std::string executable;
  std::string rootCommand = stringOf(launchMe, "RootCommand");
  // There are three layouts: RootCommand names a program inside the LaunchPath folder;
  // "/Setup.app" is a bundle with its program at "/Setup.app/Contents/MacOS/Setup"; any other
  // LaunchPath is the program itself.
  if (!rootCommand.empty()) {
    executable = platform::appendPathComponent(launchPath, rootCommand);
  } else if (platform::pathExtension(launchPath) == "app") {
    std::string name = platform::deletingPathExtension(platform::lastPathComponent(launchPath));
    executable = launchPath + "/Contents/MacOS/" + name;
    PlistValue infoPlist(PlistValue::Dict{{"CFBundleExecutable", name},
                                          {"CFBundleIdentifier", "com.korvid.test." + name},
                                          {"CFBundleName", name},
                                          {"CFBundlePackageType", "APPL"},
                                          {"CFBundleSignature", "????"}});
    if (Status st = writePlist(launchPath + "/Contents/Info.plist", infoPlist); !st) return st;
  } else {
    executable = launchPath;
  }
  if (Status st = copyProgram(options, executable); !st) return st;
  // The settings file is named after the executable, so several copies of one program can each
  // have their own.
  return writePlist(executable + kLaunchMeConfigSuffix, config);
}

// "item" is the dictionary that goes into the install list; the keys beside it say which files to
// make for it. Each is optional, and those that need a path take it from the item, so the files
// lie where the list says.
Status makeItem(const std::string& disc, const json& entry, const Options& options) {
  const json item = entry.value("item", json::object());
  if (entry.contains("installFiles")) {
    std::string folder = stringOf(item, "Install Files Folder");
    if (folder.empty()) return Error{"\"installFiles\" needs the item's \"Install Files Folder\""};
    // The two texts are joined as they stand, so the folder must begin with "/". It is made even
    // if no files are listed.
    if (Status st = makeFolder(disc + folder); !st) return st;
    if (Status st = writeFiles(disc + folder, entry["installFiles"]); !st) return st;
  }
  if (entry.contains("archive")) {
    if (Status st = makeArchive(disc, entry["archive"], stringOf(item, "Path")); !st) return st;
  }
  if (entry.contains("pdf")) {
    // Unlike the install files, this path is used as given and not placed below the disc.
    std::string pdf = stringOf(item, "PDFPath");
    if (pdf.empty()) return Error{"\"pdf\" needs the item's \"PDFPath\""};
    if (Status st = writeText(pdf, "%PDF-1.4\n" + entry["pdf"].get<std::string>() + "\n%%EOF\n"); !st)
      return st;
  }
  if (entry.contains("launchMe")) {
    if (Status st = makeProgram(disc, item, entry["launchMe"], options); !st) return st;
  }
  return Ok{};
}

// A component package: the installer bundle copied in, the component info
// file and the items.
Status makeComponent(const json& component, const Options& options) {
  std::string folder = stringOf(component, "folder");
  if (folder.empty() || folder.front() != '/') return Error{"a component needs an absolute \"folder\""};
  if (options.installerBundle.empty()) return Error{"a component package needs the installer bundle"};
  if (Status st = makeFolder(folder); !st) return st;
  fs::path bundle(options.installerBundle);
  // A path written with a closing slash has an empty file name. Without this step the copy's path
  // would be the component's own folder, and remove_all below would delete that.
  if (bundle.filename().empty()) bundle = bundle.parent_path();
  std::error_code ec;
  fs::path copy = fs::path(platform::realPath(folder)) / bundle.filename();
  // An earlier copy is removed first, so files that the bundle no longer has do not linger; links
  // inside the bundle are copied as links.
  fs::remove_all(copy, ec);
  fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return systemError("cannot copy " + bundle.string() + " into " + folder, ec);
  std::string infoName = component.value("infoName", std::string("Component.plist"));
  // The info file must lie directly in the component's folder.
  if (infoName.empty() || infoName.find('/') != std::string::npos)
    return Error{"\"infoName\" must be a plain file name"};
  const json info = component.value("info", json::object());
  if (!info.is_object()) return Error{"a component's \"info\" must be an object"};
  if (Status st = writePlist(platform::appendPathComponent(folder, infoName), plistFromJson(info)); !st)
    return st;
  if (component.contains("items")) return writeFiles(folder, component["items"]);
  return Ok{};
}

// The order counts: files, installed files and property lists are written before archives and
// items, so a later section overwrites an earlier one that names the same path.
Status makeDiscUnchecked(const json& description, const Options& options) {
  if (!description.is_object()) return Error{"the description must be a JSON object"};
  for (const json& component : description.value("components", json::array())) {
    if (Status st = makeComponent(component, options); !st) return st;
  }
  std::string disc = stringOf(description, "disc");
  std::string list = stringOf(description, "list");
  // A description of component packages alone needs no disc.
  if (disc.empty() && list.empty() && description.contains("components")) return Ok{};
  if (disc.empty() || list.empty()) return Error{"the description needs \"disc\" and \"list\""};
  if (Status st = makeFolder(disc); !st) return st;
  for (const json& folder : description.value("folders", json::array())) {
    if (Status st = makeFolder(folder.get<std::string>()); !st) return st;
  }
  if (description.contains("files")) {
    if (Status st = writeFiles("/", description["files"]); !st) return st;
  }
  // The installed system: an old copy the run updates, in place before the list is read.
  if (description.contains("installed")) {
    if (Status st = writeFiles("/", description["installed"]); !st) return st;
  }
  const json plists = description.value("plists", json::object());
  for (const auto& [path, value] : plists.items()) {
    if (Status st = writePlist(path, plistFromJson(value)); !st) return st;
  }
  for (const json& archive : description.value("archives", json::array())) {
    // These archives belong to no item, so there is no path to fall back on and each must state
    // its own "description".
    if (Status st = makeArchive(disc, archive, ""); !st) return st;
  }
  PlistValue installList(PlistValue::Dict{});
  int index = 0;
  for (const json& entry : description.value("items", json::array())) {
    if (Status st = makeItem(disc, entry, options); !st) return st;
    // The list is a dictionary keyed by position, "0", "1" and so on, in the order of the
    // description.
    installList.set(std::to_string(index++), plistFromJson(entry.value("item", json::object())));
  }
  if (description.contains("listText")) {
    // Given text replaces the generated list, so a test can supply any content; the items' files
    // have been made all the same.
    if (Status st = writeText(list, description["listText"].get<std::string>()); !st) return st;
  } else if (Status st = writePlist(list, installList); !st) {
    return st;
  }
  // Tells where the disc is: for the list "/L/list.plist" it writes "/L/disc.plist" with the
  // disc's path.
  if (description.value("discPlist", false)) {
    std::string beside =
        platform::appendPathComponent(platform::deletingLastPathComponent(list), "disc.plist");
    if (Status st = writePlist(beside, PlistValue(PlistValue::Dict{{"MainDiscPath", disc}})); !st) return st;
  }
  return makeExtras(description, options);
}

}  // namespace

// This and the next two functions give other sources access to helpers that are local to this one.
Status writePlistAt(const std::string& logical, const PlistValue& value) {
  return writePlist(logical, value);
}
Status writeTextAt(const std::string& logical, std::string_view text) { return writeText(logical, text); }
Status makeItemEntry(const std::string& disc, const json& entry, const Options& options) {
  return makeItem(disc, entry, options);
}

Status makeDisc(const json& description, const Options& options) {
  // The JSON library reports a value of the wrong type by throwing; that is
  // a fault of the description, and it is told as one.
  try {
    return makeDiscUnchecked(description, options);
  } catch (const json::exception& e) {
    return Error{std::string("bad description: ") + e.what()};
  }
}

// To be called before makeDisc; otherwise an interrupt during an archive leaves its temporary file
// behind.
void removeUnfinishedOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = removeUnfinishedAndEnd;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace discmaker
