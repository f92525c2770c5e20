/*
 * Finds the launcher through a chain of three process queries, answered from /proc by default, and
 * orders versions figure by figure with a clamping integer parser. The string lookup and the
 * process source are shared under mutex_; each use copies them out and calls them after the lock
 * is released. signatureOfKickstand leaves the launcher's number in an atomic, which
 * processNumberOfKickstand reads, so the first has to succeed before the second says anything.
 * Localised names get their language codes from languageText and try the new dictionary before the
 * old one.
 */
#include "Prj/services/MIGetInfo.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/Applications.h"
#include "platform/workspace/FileManager.h"

namespace {

class ProcProcessInformation : public ProcessInformation {
 public:
  std::optional<ProcessSerialNumber> currentProcess() override {
    // The process id travels in the low word and the high word stays 0; the other two methods read
    // the low word alone.
    return ProcessSerialNumber{0, static_cast<uint32_t>(::getpid())};
  }
  std::optional<ProcessSerialNumber> launcherOf(const ProcessSerialNumber& process) override {
    std::string stat = readProc(process.lowLongOfPSN, "stat");
    // "pid (name) state ppid ...": the name may hold anything, even ")".
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    unsigned long ppid = 0;
    // Skips the state letter and reads the parent: "42 (a) b) S 7 ..." gives 7. A parent of 0
    // means there is none, so it counts as no launcher.
    if (std::sscanf(stat.c_str() + close + 1, " %*c %lu", &ppid) != 1 || ppid == 0) return std::nullopt;
    return ProcessSerialNumber{0, static_cast<uint32_t>(ppid)};
  }
  std::optional<std::string> creatorOf(const ProcessSerialNumber& process) override {
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(process.lowLongOfPSN) + "/exe";
    // readlink adds no terminating null, so the string below is built from the returned length.
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
      // Another user's process keeps its executable to itself; it is there,
      // with no creator we can know.
      if (readProc(process.lowLongOfPSN, "stat").empty()) return std::nullopt;
      return std::string("????");
    }
    std::string executable(buffer, static_cast<size_t>(n));
    // The last match picks the innermost bundle: "/A.app/Contents/Helpers/B.app/Contents/MacOS/b"
    // opens B.app, not A.app.
    size_t at = executable.rfind("/Contents/MacOS/");
    if (at != std::string::npos) {
      if (auto bundle = platform::Bundle::open(executable.substr(0, at))) {
        std::string signature = bundle->signature();
        if (signature.size() == 4) return signature;
      }
    }
    return std::string("????");
  }

 private:
  static std::string readProc(uint32_t pid, const char* file) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + file;
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return {};
    char buffer[1024];
    // At most 1023 bytes are kept, and a file that cannot be opened gives an empty text, which
    // creatorOf takes as "no such process".
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    return std::string(buffer, n);
  }
};

// The integer value of a piece as the original's string-to-int reads it:
// leading white space, an optional sign, digits; anything after is ignored,
// no digits give 0, and values beyond 32 bits are clamped.
int32_t leadingInteger(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  int64_t value = 0;
  for (; i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i])); ++i) {
    value = value * 10 + (piece[i] - '0');
    // Stopping at 2147483648 on every digit keeps the next multiplication far inside 64 bits,
    // however long the number is. The one step above INT32_MAX is needed so that "-2147483648"
    // still comes out exactly.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A missing dictionary, an empty key, an absent entry and a value that is not a string all give
// nothing, so callers need a single test before falling back.
std::optional<std::string> stringIn(const platform::PlistValue* dict, const std::string& key) {
  if (!dict || key.empty()) return std::nullopt;
  const platform::PlistValue* value = dict->get(key);
  if (!value || !value->string()) return std::nullopt;
  return *value->string();
}

}  // namespace

MIGetInfo& MIGetInfo::sharedMIGetInfo() {
  static MIGetInfo instance;
  return instance;
}

void MIGetInfo::setStringLookup(std::function<std::string(std::string_view key)> lookup) {
  std::lock_guard lock(mutex_);
  lookup_ = std::move(lookup);
}

void MIGetInfo::setProcessInformation(std::shared_ptr<ProcessInformation> information) {
  std::lock_guard lock(mutex_);
  processes_ = std::move(information);
}

std::string MIGetInfo::languageText(std::string_view key) const {
  std::function<std::string(std::string_view)> lookup;
  {
    std::lock_guard lock(mutex_);
    // The copy lets the lookup run without the lock, so it may call back into this object without
    // a deadlock.
    lookup = lookup_;
  }
  if (lookup) return lookup(key);
  if (auto bundle = platform::Bundle::main()) return bundle->localizedString(key, {}, "Localizable_en");
  return std::string(key);
}

std::optional<std::string> MIGetInfo::signatureOfKickstand() {
  std::shared_ptr<ProcessInformation> processes;
  {
    std::lock_guard lock(mutex_);
    // Created at first need; setting a null source brings this default back at the next call. The
    // local shared_ptr keeps the source alive if another thread replaces it during the queries.
    if (!processes_) processes_ = std::make_shared<ProcProcessInformation>();
    processes = processes_;
  }
  auto self = processes->currentProcess();
  if (!self) return std::nullopt;
  auto launcher = processes->launcherOf(*self);
  if (!launcher) return std::nullopt;
  auto creator = processes->creatorOf(*launcher);
  if (!creator) return std::nullopt;
  // Stored only after all three queries succeeded, so a failed call leaves the earlier number in
  // place. Both words go in with one atomic store, and a reader never sees halves of two different
  // launchers.
  mpPSN_.store(uint64_t{launcher->highLongOfPSN} << 32 | launcher->lowLongOfPSN);
  return "'" + *creator + "'";
}

ProcessSerialNumber MIGetInfo::processNumberOfKickstand() const {
  // Both words are 0 until signatureOfKickstand has succeeded once.
  uint64_t psn = mpPSN_.load();
  return {static_cast<uint32_t>(psn >> 32), static_cast<uint32_t>(psn)};
}

bool MIGetInfo::isAlreadyBooted(const std::string& applicationName) {
  return isAlreadyBooted(applicationName, platform::kApplicationNameKey);
}

bool MIGetInfo::isAlreadyBooted(const std::string& value, const std::string& key) {
  for (const platform::PlistValue& app : platform::launchedApplications()) {
    const platform::PlistValue* v = app.get(key);
    if (!v) continue;
    if (v->string() && *v->string() == value) return true;
    // Integer entries are compared as decimal text: the value 412 matches "412" but not "0412".
    if (auto i = v->integer(); i && std::to_string(*i) == value) return true;
  }
  return false;
}

int32_t MIGetInfo::numberWithCFBundleVersion(const std::string& version, int figure) const {
  if (figure < 1 || figure > 4) return 0;
  size_t start = 0;
  // Moves start past one dot per round. For figure 3 of "10.4.11" it goes 0, 3, 5 and the piece is
  // "11"; figure 4 runs out of dots and gives 0.
  for (int n = 1;; ++n) {
    size_t dot = version.find('.', start);
    if (n == figure)
      return leadingInteger(std::string_view(version).substr(
          start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return 0;
    start = dot + 1;
  }
}

int MIGetInfo::numberWithCompareVersion(const std::string& a, const std::string& b) const {
  // Figures compare as numbers, so "1.10" is newer than "1.9". Missing ones count as 0, which
  // makes "1.2" equal to "1.2.0", and a fifth figure has no influence.
  for (int figure = 1; figure <= 4; ++figure) {
    int32_t x = numberWithCFBundleVersion(a, figure);
    int32_t y = numberWithCFBundleVersion(b, figure);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

bool MIGetInfo::compareModificationDate(const std::string& a, const std::string& b) const {
  if (!platform::fileExists(a)) return false;
  if (!platform::fileExists(b)) return true;
  auto dateA = platform::modificationDate(a);
  auto dateB = platform::modificationDate(b);
  // An unreadable date on either side gives false, as equal dates do.
  if (!dateA || !dateB) return false;
  return dateA->seconds > dateB->seconds;
}

std::string MIGetInfo::absolutePathFromCurrentPath(const std::string& base, const std::string& path) const {
  auto normalised = [](const std::string& p) {
    std::string expanded = p;
    if (expanded == "~" || expanded.compare(0, 2, "~/") == 0)
      expanded = platform::homeFolder() + expanded.substr(1);
    return platform::standardizePath(expanded);
  };
  // An absolute path comes back exactly as given, not standardised, and base is ignored.
  if (!path.empty() && path.front() == '/') return path;
  if (path.compare(0, 2, "~/") == 0) return normalised(path);
  // The join comes before the expansion, so a base such as "~/Docs" is resolved to the home folder
  // as well.
  return normalised(base + "/" + path);
}

std::optional<std::string> MIGetInfo::localizedStringWithNewDict(const platform::PlistValue* newDict,
                                                                 const platform::PlistValue* oldDict) const {
  if (newDict) {
    if (auto text = stringIn(newDict, languageText("ISOLangCode"))) return text;
  }
  // Reached also when the new dictionary exists but has no text for its code. The old dictionary
  // is keyed by the other code, "langCode", so the two lookups cannot share one key.
  if (oldDict) return stringIn(oldDict, languageText("langCode"));
  return std::nullopt;
}

std::string MIGetInfo::localizedDisplayNameFromAppInfoDict(const platform::PlistValue& item) const {
  if (auto name = localizedStringWithNewDict(item.get("DisplayName"), item.get("LocalizedName")))
    return *name;
  return item.stringFor("ItemName");
}
