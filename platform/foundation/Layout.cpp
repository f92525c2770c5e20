/*
 * Maps logical paths such as "/Users/ann/Library" to real folders and back, by rules read from a
 * settings table. activeLayout() is the cached way in: it builds a key from the layout name, the
 * system root and the environment, and calls Layout::current() again when that key changes.
 * current() finds the table entry and fromTable() expands its "${NAME}" templates, which ask
 * layoutVariable() for each value. The finished rules hold plain paths without the system root, so
 * toReal() and toLogical() only compare prefixes, apart from toReal()'s look on disk for volumes.
 */
#include "platform/foundation/Layout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {

namespace {

// An unset variable and an empty one both give an empty string, so callers need only test for
// empty().
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// A relative value counts as not set, so each caller falls back to its default instead of
// depending on the current directory.
std::string absoluteEnvironment(const char* name) {
  std::string value = environment(name);
  return !value.empty() && value.front() == '/' ? standardizePath(value) : std::string();
}

// Looks up the effective user, home folder or login name by the flag. The fields found point into
// the local buffer, so they are copied into strings before returning; a failed lookup, also one
// whose entry outgrows the buffer, gives an empty string.
std::string passwordEntry(bool home) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return {};
  return home ? std::string(found->pw_dir ? found->pw_dir : "")
              : std::string(found->pw_name ? found->pw_name : "");
}

// HOME wins over the password database, and "/" is the last resort, so callers get a non-empty
// path.
std::string realHome() {
  std::string home = absoluteEnvironment("HOME");
  if (home.empty()) home = passwordEntry(true);
  return home.empty() ? std::string("/") : home;
}

// The name becomes one component of "/Users/NAME", so a USER holding a slash, or being "." or
// "..", is dropped in favour of the password entry: it would otherwise name another folder.
std::string userName() {
  std::string user = environment("USER");
  if (user.empty() || user.find('/') != std::string::npos || user == "." || user == "..")
    user = passwordEntry(false);
  return user.empty() ? std::string("user") : user;
}

std::string configHome() {
  std::string value = absoluteEnvironment("XDG_CONFIG_HOME");
  return value.empty() ? appendPathComponent(realHome(), ".config") : value;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" in the user-dirs file, as xdg-user-dir reads
// it: only "$HOME/..." or an absolute path counts.
std::string desktopFolder(std::string_view root) {
  std::string value = absoluteEnvironment("XDG_DESKTOP_DIR");
  if (!value.empty()) return value;
  std::string file = appendPathComponent(configHome(), "user-dirs.dirs");
  // Only the file is looked up under the system root; the folder returned carries no root, like
  // the other layout values.
  std::string real = root == "/" ? file : std::string(root) + file;
  if (auto text = readTextFile(real, 64 * 1024)) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // The last line may lack a newline: find() then gives npos, the line is all that is left,
      // and rest becomes empty to end the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
      if (line.substr(0, kKey.size()) != kKey || line.back() != '"') continue;
      std::string_view path = line.substr(kKey.size(), line.size() - kKey.size() - 1);
      // The file is the user's to write, and the installer may run as
      // root: only a folder inside the user's home is taken.
      std::string candidate;
      // "$HOME" must be followed by a slash or by nothing, so "$HOMEWORK/x" is skipped rather than
      // read as the home folder plus "WORK/x".
      if (path.substr(0, 5) == "$HOME") {
        std::string tail(path.substr(5));
        if (!tail.empty() && tail.front() != '/') continue;
        candidate = standardizePath(realHome() + tail);
      } else if (!path.empty() && path.front() == '/') {
        candidate = standardizePath(path);
      }
      // The folder must be strictly below home. With home "/home/ann", "/home/ann/Desk" passes,
      // "/home/annex" fails because the character at index 9 is "e", and home itself fails for not
      // being longer. A later usable line replaces an earlier one; an unusable one leaves it
      // standing.
      const std::string home = realHome();
      if (candidate.size() > home.size() && candidate.compare(0, home.size(), home) == 0 &&
          (home == "/" || candidate[home.size()] == '/'))
        value = candidate;
    }
  }
  return value.empty() ? appendPathComponent(realHome(), "Desktop") : value;
}

// ${NAME} replaced by its value; nullopt when a name is unknown or a value
// is not an absolute folder where one is needed.
std::optional<std::string> expand(std::string_view text, std::string_view root) {
  // With HOME=/home/ann, "${HOME}/x" has open 0 and close 6, so the name is the 4 characters from
  // index 2; i moves to 7 and "/x" is appended as it stands. Inserted values are not scanned
  // again, so a "${" inside one stays literal.
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("${", i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    size_t close = text.find('}', open);
    if (close == std::string_view::npos) return std::nullopt;
    out.append(text.substr(i, open - i));
    auto value = layoutVariable(text.substr(open + 2, close - open - 2), root);
    if (!value) return std::nullopt;
    out += *value;
    i = close + 1;
  }
  // Checked after expansion, since a template may begin with a variable. An empty template fails
  // here too.
  if (out.empty() || out.front() != '/') return std::nullopt;
  return standardizePath(out);
}

// "/a" holds "/a" and "/a/b", not "/ab".
bool holds(std::string_view folder, std::string_view path) {
  // "/" needs its own case: the test below would look for a slash right after it and refuse "/a".
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, folder.size()) == folder &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Needs holds(from, path) to be true, as it cuts by length without comparing. "/a/b" from "/a" to
// "/x" gives "/x/b"; to "/" it gives "/b", not "//b".
std::string replacePrefix(std::string_view path, std::string_view from, std::string_view to) {
  std::string_view rest = path.substr(from == "/" ? 0 : from.size());
  if (rest.empty()) return std::string(to);
  return to == "/" ? std::string(rest) : std::string(to) + std::string(rest);
}

// lstat() does not follow a final symbolic link, so a dangling link still counts as existing.
bool existsUnder(std::string_view root, const std::string& path) {
  std::string real = root == "/" ? path : std::string(root) + path;
  struct stat st {};
  return ::lstat(real.c_str(), &st) == 0;
}

// The installer's own settings when they hold the table, else the
// Settings.plist that OSTRAND_LAYOUT_SETTINGS names (read again only when the
// name changes): the installer sets it for the programs it starts, and the
// parent installer for itself from the installer it launches.
std::shared_ptr<const Settings> layoutSettings() {
  // The deleter does nothing because settings() keeps ownership; the pointer only gives both
  // sources the same return type.
  static const auto own = std::shared_ptr<const Settings>(&settings(), [](const Settings*) {});
  if (settings().value("OSTRAND_LAYOUTS")) return own;
  static std::mutex mutex;
  static std::string cachedPath;
  static auto cached = std::make_shared<const Settings>();
  std::string path = environment("OSTRAND_LAYOUT_SETTINGS");
  std::lock_guard lock(mutex);
  if (path != cachedPath) {
    // The path is stored before reading, so an unreadable file is reported once and stands as
    // empty settings until the variable names another path.
    cachedPath = path;
    cached = std::make_shared<const Settings>();
    if (!path.empty()) {
      auto values = readPlistFile(path);
      if (values && values->isDict()) {
        cached = std::make_shared<const Settings>(std::move(values).value());
      } else {
        logFormat(LogLevel::Error, "the layout settings %s cannot be read", path.c_str());
      }
    }
  }
  return cached;
}

// The environment first, then the process's own settings, then the
// installer's.
std::string layoutName() {
  if (auto own = settings().string("OSTRAND_LAYOUT")) return *own;
  return layoutSettings()->string("OSTRAND_LAYOUT", "mirror");
}

}  // namespace

std::optional<std::string> layoutVariable(std::string_view name, std::string_view root) {
  if (name == "HOME") return realHome();
  if (name == "USER") return userName();
  if (name == "XDG_CONFIG_HOME") return configHome();
  if (name == "XDG_DATA_HOME") {
    std::string value = absoluteEnvironment("XDG_DATA_HOME");
    return value.empty() ? appendPathComponent(realHome(), ".local/share") : value;
  }
  if (name == "XDG_DESKTOP_DIR") return desktopFolder(root);
  if (name == "TMPDIR") {
    std::string value = absoluteEnvironment("TMPDIR");
    return value.empty() ? std::string("/tmp") : value;
  }
  return std::nullopt;
}

Layout Layout::fromTable(std::string_view name, const PlistValue& entry) {
  Layout layout;
  layout.name_ = std::string(name);
  // The root is passed on only to find the user-dirs file; the expanded rules stay without it.
  std::string root = systemRoot();
  layout.logicalHome_ = "/Users/" + userName();
  // Turns a table key into a logical path: for user ann, "~/Library" becomes "/Users/ann/Library",
  // where substr(1) keeps the slash. A key that is neither absolute nor under "~" gives an empty
  // string, which marks the rule unusable.
  auto logicalKey = [&](const std::string& key) -> std::string {
    if (key == "~") return layout.logicalHome_;
    if (key.compare(0, 2, "~/") == 0) return standardizePath(layout.logicalHome_ + key.substr(1));
    return key.empty() || key.front() != '/' ? std::string() : standardizePath(key);
  };
  if (const PlistValue* folders = entry.get("Folders"); folders && folders->dict()) {
    for (const auto& [key, value] : *folders->dict()) {
      std::string logical = logicalKey(key);
      const std::string* text = value.string();
      auto real = text ? expand(*text, root) : std::nullopt;
      if (logical.empty() || !real) {
        logFormat(LogLevel::Error, "layout %s: the folder rule \"%s\" is not usable", layout.name_.c_str(),
                  key.c_str());
        continue;
      }
      layout.rules_.push_back({logical, *real});
    }
  }
  // The order of the table is kept, because toReal() searches these folders in turn and falls back
  // to the first.
  if (const PlistValue* media = entry.get("Media"); media && media->array()) {
    for (const PlistValue& value : *media->array()) {
      if (const std::string* text = value.string()) {
        if (auto real = expand(*text, root)) layout.media_.push_back(*real);
      }
    }
  }
  // A menu template that cannot be expanded leaves its folder empty, as in the mirror layout.
  if (auto menu = expand(entry.stringFor("Menu"), root)) layout.menu_ = *menu;
  if (auto menu = expand(entry.stringFor("UserMenu"), root)) layout.userMenu_ = *menu;
  // The most specific rule decides: "~/Library/Preferences" before "~".
  std::stable_sort(layout.rules_.begin(), layout.rules_.end(),
                   [](const Rule& a, const Rule& b) { return a.logical.size() > b.logical.size(); });
  // A layout with no rule at all would act as the mirror: keep it told apart
  // by giving "/" to itself.
  if (layout.rules_.empty()) layout.rules_.push_back({"/", "/"});
  return layout;
}

Layout Layout::current() {
  std::string name = layoutName();
  if (name.empty() || name == "mirror") return Layout();
  auto source = layoutSettings();
  const PlistValue* table = source->value("OSTRAND_LAYOUTS");
  const PlistValue* entry = table ? table->get(name) : nullptr;
  if (!entry || !entry->isDict()) {
    // current() runs again whenever the layout is rebuilt, so the flag keeps this message to one
    // per process.
    static std::once_flag told;
    std::call_once(told, [&] {
      logFormat(LogLevel::Error, "the layout \"%s\" is not in the layout table: using the mirror layout",
                name.c_str());
    });
    return Layout();
  }
  return fromTable(name, *entry);
}

std::shared_ptr<const Layout> activeLayout() {
  std::string key = layoutName();
  if (key.empty() || key == "mirror") {
    static const auto mirror = std::make_shared<const Layout>();
    return mirror;
  }
  // Whatever the expansion reads from the environment must be part of this key, or a change to it
  // would go unnoticed. A new template variable belongs in the list below. The newlines keep
  // neighbouring values from running together.
  key += '\n' + systemRoot() + '\n' + environment("OSTRAND_LAYOUT_SETTINGS");
  for (const char* name : {"HOME", "USER", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "TMPDIR"}) {
    key += '\n';
    key += environment(name);
  }
  static std::mutex mutex;
  static std::string cachedKey;
  static std::shared_ptr<const Layout> cached;
  // Held while the layout is built, so threads arriving together build it once. Callers holding
  // the previous layout keep it alive through their own pointer.
  std::lock_guard lock(mutex);
  if (!cached || key != cachedKey) {
    cached = std::make_shared<const Layout>(Layout::current());
    cachedKey = std::move(key);
  }
  return cached;
}

std::vector<std::string> realVolumeFolders() {
  auto layout = activeLayout();
  if (layout->mediaFolders().empty()) return {realPath("/Volumes")};
  std::string root = systemRoot();
  std::vector<std::string> folders;
  for (const std::string& folder : layout->mediaFolders())
    folders.push_back(root == "/" ? folder : root + folder);
  return folders;
}

std::string Layout::toReal(std::string_view logical, std::string_view root) const {
  constexpr std::string_view kVolumes = "/Volumes";
  if (!media_.empty() && holds(kVolumes, logical)) {
    std::string_view rest = logical.substr(kVolumes.size());
    if (rest.empty() || rest == "/") return media_.front();
    // Takes the volume name alone: for "/Volumes/NAS/x", rest is "/NAS/x", the next slash is at 4,
    // and the 3 characters from index 1 give "NAS".
    std::string_view name =
        rest.substr(1, rest.find('/', 1) == std::string_view::npos ? rest.size() - 1 : rest.find('/', 1) - 1);
    for (const std::string& folder : media_) {
      if (existsUnder(root, appendPathComponent(folder, name))) return folder + std::string(rest);
    }
    // A volume found nowhere still gets a path, so a mount point that does not exist yet can be
    // named.
    return media_.front() + std::string(rest);
  }
  // The first match is the most specific one, because fromTable() sorted the rules by falling
  // logical length.
  for (const Rule& rule : rules_) {
    if (holds(rule.logical, logical)) return replacePrefix(logical, rule.logical, rule.real);
  }
  return std::string(logical);
}

// The rules are sorted by logical length, which says nothing about their real folders, so all of
// them are compared here.
std::string Layout::toLogical(std::string_view real) const {
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (holds(rule.real, real) && (!best || rule.real.size() > best->real.size())) best = &rule;
  }
  for (const std::string& folder : media_) {
    // On equal length the media folder wins over a rule, and among media folders the first that
    // holds the path is taken.
    if (holds(folder, real) && (!best || folder.size() >= best->real.size()))
      return replacePrefix(real, folder, "/Volumes");
  }
  if (!best) return std::string(real);
  return replacePrefix(real, best->real, best->logical);
}

}  // namespace platform
