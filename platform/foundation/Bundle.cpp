/*
 * Finds an application bundle on disk, reads its property list, and answers lookups for resources,
 * translated text and code inside it. open() produces a Bundle only when the property list parses
 * to a dictionary, and main() keeps one such object for the whole process. Resource and text
 * lookups both walk the language list from localizationSearchOrder(), which is rebuilt from the
 * environment on each call. Parsed string tables stay in a cache behind a mutex for the life of
 * the Bundle. Code lookup depends on load(): symbol() gives nullptr until it has succeeded, while
 * principalClass() calls it itself.
 */
#include "platform/foundation/Bundle.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/SystemRoot.h"

namespace platform {

// Defined here so the header needs only a forward declaration. The mutex guards tables, which
// stringTable() fills from const methods.
struct Bundle::Cache {
  std::mutex mutex;
  // Parsed string tables by file path; a table that cannot be read is cached
  // as nullopt so a missing table costs one lookup only.
  std::map<std::string, std::optional<PlistValue>> tables;
};

namespace {

// Guards the three variables below, which main() and setMainBundlePath() share.
std::mutex g_main_mutex;
std::string g_main_override;
std::shared_ptr<Bundle> g_main;
// Tells "not tried yet" from "tried and found nothing", since g_main is null in both cases.
bool g_main_resolved = false;

bool isFile(const std::string& path) {
  struct stat st {};
  // stat() follows symbolic links, so a link to a regular file counts; a failed stat() reads as
  // "no".
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "ja_JP.UTF-8@euro" gives "ja_JP" and "ja"; "C" and "POSIX" give nothing.
void addLocale(std::string locale, std::vector<std::string>* out) {
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.resize(cut);
  if (locale.empty() || locale == "C" || locale == "POSIX") return;
  // The full name goes in before the bare language, so a regional folder wins over the general
  // one.
  out->push_back(locale);
  size_t underscore = locale.find('_');
  if (underscore != std::string::npos) out->push_back(locale.substr(0, underscore));
}

std::string mainBundlePathFromExecutable() {
  char buffer[PATH_MAX];
  // readlink() writes no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string exe(buffer, static_cast<size_t>(n));
  std::string macos = deletingLastPathComponent(exe);
  std::string contents = deletingLastPathComponent(macos);
  // Both folder names must match: "/a/X.app/Contents/MacOS/x" gives "/a/X.app", while
  // "/usr/bin/tool" gives an empty path, meaning no bundle.
  if (lastPathComponent(macos) != "MacOS" || lastPathComponent(contents) != "Contents") return {};
  return deletingLastPathComponent(contents);
}

}  // namespace

Bundle::Bundle(std::string path, PlistValue info)
    : path_(std::move(path)), info_(std::move(info)), cache_(std::make_unique<Cache>()) {}

Bundle::~Bundle() = default;  // a loaded executable stays mapped, as on the original

std::shared_ptr<Bundle> Bundle::open(const std::string& path) {
  std::string clean = standardizePath(path);
  auto info = readPlistFile(clean + "/Contents/Info.plist");
  if (!info || !info->isDict()) return nullptr;
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<Bundle>(new Bundle(clean, std::move(info).value()));
}

std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(g_main_mutex);
  if (!g_main_resolved) {
    // An override replaces the executable's location entirely; if it cannot be opened, main()
    // gives nullptr and does not fall back.
    std::string path = g_main_override.empty() ? mainBundlePathFromExecutable() : g_main_override;
    if (!path.empty()) g_main = open(path);
    // Set after a failure too, so a program outside a bundle does not search again on each call.
    g_main_resolved = true;
  }
  return g_main;
}

void Bundle::setMainBundlePath(const std::string& path) {
  std::lock_guard lock(g_main_mutex);
  g_main_override = path;
  // Drops only this reference; callers that already hold the old main bundle keep it alive. The
  // next main() resolves afresh.
  g_main.reset();
  g_main_resolved = false;
}

std::string Bundle::executablePath() const {
  std::string name = info_.stringFor("CFBundleExecutable");
  // Without the property list entry, the bundle's own folder name stands in: "/a/X.app" leads to
  // "/a/X.app/Contents/MacOS/X".
  if (name.empty()) name = deletingPathExtension(lastPathComponent(path_));
  return path_ + "/Contents/MacOS/" + name;
}

std::vector<std::string> Bundle::localizationSearchOrder() const {
  std::vector<std::string> order;
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string list(language);
    size_t i = 0;
    // LANGUAGE is a colon-separated list: "de_AT:fr" adds "de_AT", "de" and "fr". Empty parts, as
    // after a trailing colon, are dropped by addLocale().
    while (i <= list.size()) {
      size_t colon = list.find(':', i);
      if (colon == std::string::npos) colon = list.size();
      addLocale(list.substr(i, colon - i), &order);
      i = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v && *v) {
      addLocale(v, &order);
      // The first variable that is set and not empty decides alone, even if it adds nothing: with
      // LC_ALL=C, LANG is not consulted.
      break;
    }
  }
  std::string region = info_.stringFor("CFBundleDevelopmentRegion");
  if (!region.empty()) order.push_back(region);
  for (const char* fallback : {"en", "English", "Base"}) order.emplace_back(fallback);
  std::vector<std::string> unique;
  for (auto& lang : order) {
    bool seen = false;
    // Keeps the first, best-ranked occurrence. "en_GB", "en", "en_US", "en" becomes "en_GB", "en",
    // "en_US".
    for (auto& u : unique) seen = seen || u == lang;
    if (!seen) unique.push_back(lang);
  }
  return unique;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                   std::string_view subdirectory) const {
  std::string file(name);
  if (!ext.empty()) file += "." + std::string(ext);
  if (file.empty()) return std::nullopt;
  std::string base = resourcePath();
  std::string global = appendPathComponent(appendPathComponent(base, subdirectory), file);
  // Folders count as resources too. A match outside the .lproj folders ends the search before any
  // language is considered.
  if (isFile(global) || isDirectory(global)) return global;
  for (const auto& lang : localizationSearchOrder()) {
    if (auto found = pathForResource(name, ext, subdirectory, lang)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                   std::string_view subdirectory,
                                                   std::string_view localization) const {
  std::string file(name);
  if (!ext.empty()) file += "." + std::string(ext);
  // An empty localization finds nothing here; it does not mean "any language".
  if (file.empty() || localization.empty()) return std::nullopt;
  std::string folder = appendPathComponent(resourcePath(), std::string(localization) + ".lproj");
  std::string candidate = appendPathComponent(appendPathComponent(folder, subdirectory), file);
  if (isFile(candidate) || isDirectory(candidate)) return candidate;
  return std::nullopt;
}

const PlistValue* Bundle::stringTable(const std::string& table) const {
  // The table of the best localization that has one, else the global one.
  std::vector<std::string> candidates;
  for (const auto& lang : localizationSearchOrder()) {
    candidates.push_back(resourcePath() + "/" + lang + ".lproj/" + table + ".strings");
  }
  candidates.push_back(resourcePath() + "/" + table + ".strings");
  // Held while files are read and parsed, so two threads asking for the same table do not parse it
  // twice.
  std::lock_guard lock(cache_->mutex);
  for (const auto& path : candidates) {
    auto it = cache_->tables.find(path);
    if (it == cache_->tables.end()) {
      std::optional<PlistValue> parsed;
      if (isFile(path)) {
        auto value = readPlistFile(path);
        if (value && value->isDict()) parsed = std::move(value).value();
      }
      it = cache_->tables.emplace(path, std::move(parsed)).first;
    }
    // The pointer outlives the lock: entries are neither erased nor changed once stored, so it
    // stays valid as long as the Bundle does.
    if (it->second) return &*it->second;  // map nodes are stable
  }
  return nullptr;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::string_view table) const {
  std::string name = table.empty() ? "Localizable" : std::string(table);
  // Only the one table chosen by stringTable() is asked. A key missing from the "de" table falls
  // back to value or key, not to the "en" table. An entry that is not text counts as missing.
  if (const PlistValue* strings = stringTable(name)) {
    if (const PlistValue* text = strings->get(key); text && text->string()) return *text->string();
  }
  return std::string(value.empty() ? key : value);
}

bool Bundle::load() {
  // Only success is remembered; after a failure the next call tries the file again.
  if (handle_) return true;
  std::string exe = executablePath();
  if (!isFile(exe)) {
    load_error_ = "bundle executable not found: " + exe;
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here, with a message, rather than at their first
  // call. RTLD_LOCAL keeps the bundle's symbols from resolving references in libraries loaded
  // later.
  handle_ = ::dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror() clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    load_error_ = "cannot load " + exe + ": " + (why ? why : "unknown error");
    return false;
  }
  load_error_.clear();
  return true;
}

void* Bundle::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void* Bundle::principalClass() {
  // Each call runs the bundle's entry function again; its result is not kept here.
  if (!load()) return nullptr;
  auto entry = reinterpret_cast<BundlePrincipalClassFn>(symbol(kBundlePrincipalClassSymbol));
  return entry ? entry() : nullptr;
}

}  // namespace platform
