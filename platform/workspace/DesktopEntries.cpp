/*
 * Keeps the .desktop files of a menu folder in step with the application bundles below a given
 * folder. syncDesktopEntries gathers the bundles, has desktopEntryText compose an entry for each
 * and writes those that changed; a second pass removes entries whose bundle is gone. Which entries
 * are ours is decided by the bundle key line alone: desktopEntryText writes it and ownedBundle
 * reads it back, so the key and its escaping must change on both sides together.
 */
#include "platform/workspace/DesktopEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/auth/Spawn.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Layout.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {

namespace {

constexpr std::string_view kBundleKey = "X-Korvid-Bundle=";
// The starting folder is depth 0 and folders down to depth 3 are searched, so "a/b/c/X.app" below
// it is found and "a/b/c/d/X.app" is not.
constexpr int kMaxDepth = 4;

// The first bytes of a program: an ELF header of this machine's kind (class
// and machine as this process's own executable), or a script.
std::optional<std::array<unsigned char, 20>> header(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::array<unsigned char, 20> bytes{};
  ssize_t got = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (got < 2) return std::nullopt;
  return bytes;
}

bool runsHere(const std::string& program) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link is refused here; any one of the three
  // execute bits is enough.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0111)) return false;
  auto bytes = header(program);
  if (!bytes) return false;
  // A script is accepted by its first two bytes; whether its interpreter exists is not checked.
  if ((*bytes)[0] == '#' && (*bytes)[1] == '!') return true;
  static const auto own = header("/proc/self/exe");
  if (!own || std::memcmp(bytes->data(),
                          "\x7f"
                          "ELF",
                          4) != 0)
    return false;
  // EI_CLASS, EI_DATA and e_machine.
  return (*bytes)[4] == (*own)[4] && (*bytes)[5] == (*own)[5] && (*bytes)[18] == (*own)[18] &&
         (*bytes)[19] == (*own)[19];
}

// A value of type string or localestring of a desktop entry: backslash,
// newline, tab and return escaped, and nothing that could end the line.
std::optional<std::string> escapedValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control characters have no escape here, so the whole value is refused rather than
        // altered. The caller then drops the line or, for a required value, the entry.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
  }
  // Spaces after the equals sign would be ignored by a reader, so a leading one is written as \s.
  // Escaping the first is enough, because the ones behind it no longer lead.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

// Used for bundle identifiers that become file names and for language names that go between
// brackets. A leading dot would hide the file, and a leading dash could be taken for an option.
bool validFileId(std::string_view id) {
  if (id.empty() || id.size() > 200 || id.front() == '.' || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Name[ja] and the like from each .lproj's InfoPlist.strings.
std::vector<std::pair<std::string, std::string>> localizedNames(const std::string& resources) {
  std::vector<std::pair<std::string, std::string>> names;
  DIR* dir = ::opendir(resources.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string folder = entry->d_name;
    // The name must be longer than the suffix, so that a folder called just ".lproj" does not
    // yield an empty language; "ja.lproj" yields "ja".
    if (folder.size() <= 6 || folder.compare(folder.size() - 6, 6, ".lproj") != 0) continue;
    std::string language = folder.substr(0, folder.size() - 6);
    if (language == "Base" || !validFileId(language)) continue;
    auto table = readPlistFile(resources + "/" + folder + "/InfoPlist.strings");
    if (!table) continue;
    std::string name = table->stringFor("CFBundleDisplayName", table->stringFor("CFBundleName"));
    if (!name.empty()) names.emplace_back(language, name);
  }
  ::closedir(dir);
  // readdir gives no fixed order. Without sorting, the same bundle could produce a different text
  // on the next run and be rewritten for nothing.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> iconPath(const Bundle& bundle) {
  std::string icon = bundle.infoString("CFBundleIconFile");
  // A slash could lead out of the resource folder, so only a plain file name is accepted.
  if (icon.empty() || icon.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> candidates;
  std::string extension = pathExtension(icon);
  if (extension == "png" || extension == "svg" || extension == "xpm") {
    // Without an extension the three formats are tried in this order and the first regular file
    // wins. Any other extension, such as "icns", leaves no candidates and so no Icon line.
    candidates.push_back(icon);
  } else if (extension.empty()) {
    for (const char* ext : {".png", ".svg", ".xpm"}) candidates.push_back(icon + ext);
  }
  for (const std::string& name : candidates) {
    std::string path = bundle.resourcePath() + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::nullopt;
}

bool isBundle(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
}

void findBundles(const std::string& folder, int depth, std::vector<std::string>& bundles) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // The names are collected and the directory closed before descending, so the recursion holds one
  // directory open at a time.
  std::vector<std::string> children;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    // Links are not followed: a link on a disc never brings a bundle from
    // elsewhere into the menus.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    children.push_back(name);
  }
  ::closedir(dir);
  std::sort(children.begin(), children.end());
  for (const std::string& name : children) {
    std::string path = folder + "/" + name;
    // A bundle is recorded but not searched, so applications nested inside it get no entries of
    // their own.
    if (isBundle(name)) {
      bundles.push_back(path);
    } else if (depth + 1 < kMaxDepth) {
      findBundles(path, depth + 1, bundles);
    }
  }
}

// The bundle an entry of ours names; nothing for other programs' entries.
std::optional<std::string> ownedBundle(const std::string& entry) {
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = readTextFile(entry, 64 * 1024);
  if (!text) return std::nullopt;
  // The newline in front ties the key to the start of a line, so the same text inside another
  // value does not count. The key is never on the first line of our entries, which is the group
  // header.
  size_t at = text->find("\n" + std::string(kBundleKey));
  if (at == std::string::npos) return std::nullopt;
  at += 1 + kBundleKey.size();
  size_t end = text->find('\n', at);
  std::string value = text->substr(at, end == std::string::npos ? std::string::npos : end - at);
  // Undo the escapes written by escapedValue.
  std::string bundle;
  // One pass from left to right keeps escapes apart: two backslashes followed by n give a
  // backslash and an n, not a newline.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      bundle += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    } else {
      bundle += value[i];
    }
  }
  return bundle;
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat also succeeds for a dangling link, so such a name counts as taken.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string programOnPath(const char* name) {
  // Looks in fixed folders, so the PATH of the calling environment has no say in which tool is
  // run.
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace

// For example, /a/$b 5% becomes "/a/\$b 5%%", and escapedValue later doubles that backslash in the
// file.
std::string quoteExecArgument(std::string_view argument) {
  // The quoting rule: every argument in double quotes, with the double
  // quote, backtick, dollar and backslash escaped by a backslash; a literal
  // percent is doubled. The string escape of backslashes comes on top when
  // the whole value is written.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string desktopEntryFileName(const std::string& realBundle) {
  auto bundle = Bundle::open(realBundle);
  std::string id = bundle ? bundle->identifier() : std::string();
  // Without a usable identifier the name is built from the bundle's file name: "My App.app" gives
  // the fixed prefix followed by "My_App".
  if (!validFileId(id)) {
    std::string name = deletingPathExtension(lastPathComponent(realBundle));
    id = "com.korvid.installed.";
    // The cast matters because isalnum is undefined for negative values, which bytes of non-ASCII
    // names can be where char is signed.
    for (char c : name) id += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  }
  return id + ".desktop";
}

// Answers nothing when the bundle does not open, its program is missing or refused by runsHere, or
// a required value cannot be written. Optional lines, such as the icon and the translated names,
// are left out one by one instead.
std::optional<std::string> desktopEntryText(const std::string& realBundle) {
  auto bundle = Bundle::open(realBundle);
  if (!bundle) return std::nullopt;
  std::string program = bundle->executablePath();
  if (program.empty() || !runsHere(program)) return std::nullopt;
  std::string fallback = deletingPathExtension(lastPathComponent(realBundle));
  std::string name = bundle->infoString("CFBundleDisplayName");
  if (name.empty()) name = bundle->infoString("CFBundleName");
  if (name.empty()) name = fallback;
  // The fallbacks nest from the inside out: the name found so far backs the localized bundle name,
  // which in turn backs the localized display name.
  name = bundle->localizedString("CFBundleDisplayName",
                                 bundle->localizedString("CFBundleName", name, "InfoPlist"), "InfoPlist");
  auto escapedName = escapedValue(name);
  // Quoting comes first and the string escape second, because a reader undoes them in the opposite
  // order.
  auto exec = escapedValue(quoteExecArgument(program));
  auto path = escapedValue(realBundle);
  if (!escapedName || escapedName->empty() || !exec || !path) return std::nullopt;
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\nName=" + *escapedName + "\n";
  for (const auto& [language, localized] : localizedNames(bundle->resourcePath())) {
    // A translation equal to the default name would add nothing, so it is left out.
    if (auto value = escapedValue(localized); value && !value->empty() && localized != name)
      text += "Name[" + language + "]=" + *value + "\n";
  }
  text += "Exec=" + *exec + "\n";
  if (auto icon = iconPath(*bundle)) {
    if (auto value = escapedValue(*icon)) text += "Icon=" + *value + "\n";
  }
  text += "Terminal=false\nCategories=Utility;\n" + std::string(kBundleKey) + *path + "\n";
  return text;
}

DesktopEntryChanges syncDesktopEntries(const std::string& logicalFolder) {
  DesktopEntryChanges changes;
  auto layout = activeLayout();
  // Root writes to the menu folder of the layout, anyone else to the user's own; an empty folder
  // name means there is nothing to maintain.
  const std::string& folder = ::geteuid() == 0 ? layout->menuFolder() : layout->userMenuFolder();
  if (folder.empty()) return changes;
  std::string root = systemRoot();
  std::string menu = root == "/" ? folder : root + folder;

  std::vector<std::string> bundles;
  // Trailing slashes are cut off so that "/Applications/" and "/Applications" give the same bundle
  // paths. Those paths are part of the entry text, and a double slash would make an unchanged
  // entry look different.
  std::string apps = realPath(logicalFolder);
  while (apps.size() > 1 && apps.back() == '/') apps.pop_back();
  findBundles(apps, 0, bundles);

  std::set<std::string> wanted;
  for (const std::string& bundle : bundles) {
    auto text = desktopEntryText(bundle);
    // A bundle without a text is not added to wanted, yet an older entry for it stays as long as
    // its Info.plist exists.
    if (!text) continue;
    std::string entry = menu + "/" + desktopEntryFileName(bundle);
    // Recorded before anything is written, so an entry whose writing fails is still passed over by
    // the removal below.
    wanted.insert(entry);
    // An identical entry is not listed as written, so a run without changes does not start the
    // database tool either.
    if (auto old = readTextFile(entry, 64 * 1024); old && *old == *text) continue;
    // Another program's entry of the same name is left as it is.
    if (exists(entry) && !ownedBundle(entry)) {
      changes.errors.push_back(entry + " belongs to another program; no entry for " + bundle);
      continue;
    }
    std::error_code ec;
    // The folder is made only once there is something to write. If that fails, the loop ends,
    // since the remaining entries would go to the same folder.
    std::filesystem::create_directories(menu, ec);
    if (ec) {
      changes.errors.push_back("cannot make the folder " + menu + ": " + ec.message());
      break;
    }
    if (auto written = writeFileAtomically(entry, *text, 0644); !written) {
      changes.errors.push_back("cannot write " + entry + ": " + written.error());
      continue;
    }
    changes.written.push_back(entry);
  }

  if (DIR* dir = ::opendir(menu.c_str())) {
    // Names are gathered before any file is unlinked, so the directory does not change while it is
    // being read.
    std::vector<std::string> entries;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
        entries.push_back(menu + "/" + name);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (wanted.count(entry)) continue;
      auto bundle = ownedBundle(entry);
      // Tests the disk instead of the bundles found above, so an entry for a bundle outside
      // logicalFolder survives while that bundle exists. Entries without our key line are not
      // touched.
      if (!bundle || exists(*bundle + "/Contents/Info.plist")) continue;
      if (::unlink(entry.c_str()) != 0) {
        changes.errors.push_back("cannot remove " + entry + ": " + std::strerror(errno));
        continue;
      }
      changes.removed.push_back(entry);
    }
  }

  // The database is refreshed only after a change. A missing tool is not an error, while a failed
  // run is reported and leaves the entries as they are.
  if (!changes.written.empty() || !changes.removed.empty()) {
    if (std::string tool = programOnPath("update-desktop-database"); !tool.empty()) {
      auto run = runProgram(tool, {"-q", menu});
      if (!run || run->exitStatus != 0)
        changes.errors.push_back("update-desktop-database " + menu + " failed" +
                                 (run ? ": " + run->errors : ": " + run.error()));
    }
  }
  for (const std::string& entry : changes.written)
    logFormat(LogLevel::Notice, "desktop entry %s written", entry.c_str());
  for (const std::string& entry : changes.removed)
    logFormat(LogLevel::Notice, "desktop entry %s removed", entry.c_str());
  for (const std::string& error : changes.errors) logText(LogLevel::Error, error);
  return changes;
}

}  // namespace platform
