/*
 * Checks a LauncherCopySpec, builds an application bundle from it in a staging folder beside the
 * output, then renames that folder into place. parseStringTable and splitLanguage turn a caller's
 * raw texts and arguments into the pieces a spec is filled with; makeLauncherCopy does the
 * building. Its checks of the spec come before its first write, so a refused spec leaves the disk
 * as it was. The set of languages gathered during those checks later decides which .lproj folders
 * get a Localizable.strings.
 */
#include "tools/readme-launcher/LauncherCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"

namespace readme_launcher {
namespace fs = std::filesystem;
using platform::Error;
using platform::PlistValue;
using platform::systemError;

namespace {

constexpr const char* kIdentifier = "jp.co.korvid.Leafwick";
// Serves both as CFBundleExecutable and as the file name under Contents/MacOS; the two must agree
// for the bundle to start.
constexpr const char* kExecutableName = "Leafwick";

// A language becomes part of a folder name (LANG.lproj), so a '/' or '.' must not get through:
// "pt-BR" and "zh_Hans" pass, "../x" does not.
bool validLanguage(const std::string& lang) {
  if (lang.empty() || lang.size() > 32) return false;
  for (char c : lang) {
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 127 can be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// Why path cannot be used as a file to copy: the system's reason, or that
// it is no regular file; nothing when it can.
std::optional<std::string> fileProblem(const std::string& what, const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0) return what + " " + path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return what + " " + path + ": not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return what + " " + path + ": " + std::strerror(errno);
  return std::nullopt;
}

// Makes the parent folder first, so a language's .lproj need not exist yet. The mode is set
// outright, whatever the source file's mode or the umask was.
platform::Status copyFile(const std::string& from, const std::string& to, fs::perms perms) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    return systemError("cannot copy " + from + " to " + to, ec);
  }
  fs::permissions(to, perms, ec);
  if (ec) return systemError("cannot set the mode of " + to, ec);
  return platform::Ok{};
}

}  // namespace

platform::Result<StringTable> parseStringTable(std::string_view bytes) {
  StringTable table;
  // The final false turns exceptions off: malformed JSON comes back as a discarded value and the
  // bytes are then tried as a property list. Well-formed JSON never falls through, so "[1]" is
  // reported as an array instead of as a bad property list.
  auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_discarded()) {
    if (!json.is_object())
      return Error{std::string("texts must be a JSON object, found ") + json.type_name()};
    for (const auto& [key, value] : json.items()) {
      if (!value.is_string())
        return Error{"text \"" + key + "\" is a " + value.type_name() + ", not a string"};
      table[key] = value.get<std::string>();
    }
    return table;
  }
  auto plist = platform::parsePlist(bytes);
  if (!plist) return Error{"texts are neither JSON nor a property list: " + plist.error()};
  if (!plist->isDict()) return Error{"texts must be a property-list dictionary"};
  for (const auto& [key, value] : *plist->dict()) {
    if (!value.string()) return Error{"text \"" + key + "\" is not a string"};
    table[key] = *value.string();
  }
  return table;
}

std::pair<std::string, std::string> splitLanguage(std::string_view argument) {
  // The first "=" splits, so the value may hold more of them: "fr:KEY=a=b" gives ("fr:KEY",
  // "a=b"). A file name that itself contains "=" needs a leading one: "=a=b.rtf" gives no language
  // and "a=b.rtf".
  auto eq = argument.find('=');
  if (eq == std::string_view::npos) return {"", std::string(argument)};
  return {std::string(argument.substr(0, eq)), std::string(argument.substr(eq + 1))};
}

platform::Status makeLauncherCopy(const LauncherCopySpec& spec) {
  std::error_code ec;
  std::string out = platform::standardizePath(spec.output);
  // The output is replaced whole, so it must look like what we make.
  if (platform::pathExtension(out) != "app" || platform::lastPathComponent(out) == ".app") {
    return Error{"output \"" + spec.output + "\" must be a folder named X.app"};
  }
  if (auto problem = fileProblem("the Leafwick program", spec.executable)) return Error{*problem};
  if (!validLanguage(spec.region)) return Error{"bad development region \"" + spec.region + "\""};
  // Languages that get a folder of their own, from documents and texts alike. The global
  // document's "" is left out because it names no folder.
  std::set<std::string> languages;
  for (const auto& [lang, path] : spec.documents) {
    if (!lang.empty()) languages.insert(lang);
    if (auto problem = fileProblem("the document", path)) return Error{*problem};
  }
  if (auto global = spec.documents.find(""); global != spec.documents.end()) {
    // Resources outside the language folders are found first: a global
    // document of the same name would hide every language's own.
    for (const auto& [lang, path] : spec.documents) {
      if (!lang.empty() && platform::lastPathComponent(path) == platform::lastPathComponent(global->second)) {
        return Error{"the document for all languages hides the one for " + lang + " (both named " +
                     platform::lastPathComponent(path) + ")"};
      }
    }
  }
  for (const auto& [lang, table] : spec.strings) languages.insert(lang);
  // With a global document and no texts, the development region still gets a Localizable.strings
  // to hold "name" and "extension".
  if (languages.empty()) languages.insert(spec.region);
  for (const auto& lang : languages) {
    if (!validLanguage(lang)) return Error{"bad language \"" + lang + "\""};
  }

  // Build beside the output and swap it in, so a failed run leaves the old copy.
  std::string staging = out + ".partial";
  // Leftovers of an interrupted run would otherwise end up inside the new bundle.
  fs::remove_all(staging, ec);
  std::string contents = staging + "/Contents";
  std::string resources = contents + "/Resources";
  fs::create_directories(contents + "/MacOS", ec);
  fs::create_directories(resources, ec);
  if (ec) return systemError("cannot create " + resources, ec);

  PlistValue info;
  info.set("CFBundleIdentifier", kIdentifier);
  info.set("CFBundleExecutable", kExecutableName);
  info.set("CFBundleName", platform::deletingPathExtension(platform::lastPathComponent(out)));
  info.set("CFBundlePackageType", "APPL");
  info.set("CFBundleSignature", "????");
  info.set("CFBundleDevelopmentRegion", spec.region);
  info.set("CFBundleInfoDictionaryVersion", "6.0");
  if (spec.version) info.set("CFBundleShortVersionString", *spec.version);
  if (auto s = platform::writePlistFile(contents + "/Info.plist", info); !s) return s.failure();
  if (spec.version) {
    PlistValue readme;
    readme.set("ReadMeVersion", *spec.version);
    if (auto s = platform::writePlistFile(resources + "/ReadMeInfo.plist", readme); !s) return s.failure();
  }
  // Mode 0755; the documents below get 0644.
  auto exe_perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                   fs::perms::others_read | fs::perms::others_exec;
  if (auto s = copyFile(spec.executable, contents + "/MacOS/" + kExecutableName, exe_perms); !s) return s;

  auto doc_perms =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  for (const auto& [lang, path] : spec.documents) {
    std::string folder = lang.empty() ? resources : resources + "/" + lang + ".lproj";
    if (auto s = copyFile(path, folder + "/" + platform::lastPathComponent(path), doc_perms); !s) return s;
  }

  // Goes over the gathered languages, not spec.strings, so a language that has only a document
  // gets its table too.
  for (const auto& lang : languages) {
    StringTable table;
    if (auto it = spec.strings.find(lang); it != spec.strings.end()) table = it->second;
    if (spec.fillDocumentKeys) {
      auto doc = spec.documents.find(lang);
      if (doc == spec.documents.end()) doc = spec.documents.find("");
      if (doc != spec.documents.end()) {
        std::string file = platform::lastPathComponent(doc->second);
        // try_emplace keeps a text the caller gave. For "Read Me.rtf" the defaults are "Read Me"
        // and "rtf".
        table.try_emplace("name", platform::deletingPathExtension(file));
        table.try_emplace("extension", platform::pathExtension(file));
      }
    }
    PlistValue strings;
    for (const auto& [key, text] : table) strings.set(key, text);
    std::string folder = resources + "/" + lang + ".lproj";
    fs::create_directories(folder, ec);
    if (auto s = platform::writePlistFile(folder + "/Localizable.strings", strings); !s) return s.failure();
  }

  // A rename cannot replace a folder that has contents, so the old bundle goes first. Staging
  // shares the output's parent folder, which lets the rename move the tree without copying it.
  fs::remove_all(out, ec);
  fs::rename(staging, out, ec);
  if (ec) return systemError("cannot move " + staging + " to " + out, ec);
  return platform::Ok{};
}

}  // namespace readme_launcher
