/*
 * Keeps changed preference values in a process-wide map, keyed by domain and host, until
 * synchronising merges them into the domain's property list on disk. Reads look in that map first
 * and then load the file afresh, with no cache between. One mutex guards the map. Setting a value
 * touches only memory, so a change that is never synchronised is lost when the process ends.
 */
#include "platform/prefs/Preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {
namespace {

struct DomainKey {
  std::string domain;
  PreferenceHost host;
  bool operator<(const DomainKey& other) const {
    return std::tie(domain, host) < std::tie(other.domain, other.host);
  }
};

using Pending = std::map<std::string, std::optional<PlistValue>, std::less<>>;

std::mutex& pendingMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers must hold pendingMutex for as long as they use the returned reference or iterators into
// it.
std::map<DomainKey, Pending>& pendingChanges() {
  static std::map<DomainKey, Pending> changes;
  return changes;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// Creates each leading folder in turn, for "/a/b" first "/a" and then "/a/b". Starting at index 1
// skips the leading slash, and folders that already exist are accepted.
bool makeFolders(const std::string& realFolder) {
  std::string partial;
  for (size_t i = 1; i <= realFolder.size(); ++i) {
    if (i == realFolder.size() || realFolder[i] == '/') {
      partial = realFolder.substr(0, i);
      if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

bool isValidPreferenceDomain(std::string_view domain) {
  return !domain.empty() && domain.front() != '.' && domain.find('/') == std::string_view::npos &&
         domain.find('\0') == std::string_view::npos;
}

std::string currentHostIdentifier() {
  if (auto id = readTextFile(realPath("/etc/machine-id"), 4096)) {
    std::string text = trimmed(*id);
    // The identifier becomes part of a file name, so text with a slash is passed over in favour of
    // the host name.
    if (!text.empty() && text.find('/') == std::string::npos) return text;
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
  return "localhost";
}

std::string preferenceFilePath(std::string_view domain, PreferenceHost host) {
  std::string folder = appendPathComponent(homeFolder(), "Library/Preferences");
  if (host == PreferenceHost::Current)
    return appendPathComponent(folder,
                               "ByHost/" + std::string(domain) + "." + currentHostIdentifier() + ".plist");
  return appendPathComponent(folder, std::string(domain) + ".plist");
}

Result<PlistValue> readPreferenceDomain(std::string_view domain, PreferenceHost host) {
  if (!isValidPreferenceDomain(domain))
    return Error{"invalid preference domain \"" + std::string(domain) + "\""};
  std::string file = realPath(preferenceFilePath(domain, host));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return PlistValue(PlistValue::Dict{});
  auto plist = readPlistFile(file);
  if (!plist) return plist.failure();
  if (!plist->isDict()) return Error{file + " is not a dictionary"};
  return std::move(plist).value();
}

std::optional<PlistValue> preferencesCopyValue(std::string_view key, std::string_view domain,
                                               PreferenceHost host) {
  {
    std::lock_guard lock(pendingMutex());
    auto& changes = pendingChanges();
    auto it = changes.find(DomainKey{std::string(domain), host});
    if (it != changes.end()) {
      auto change = it->second.find(key);
      // A pending removal is held as nullopt and returned here, so it hides the value still in the
      // file.
      if (change != it->second.end()) return change->second;
    }
  }
  auto stored = readPreferenceDomain(domain, host);
  // A domain that cannot be read looks the same to the caller as a missing key.
  if (!stored) return std::nullopt;
  const PlistValue* value = stored->get(key);
  if (!value) return std::nullopt;
  return *value;
}

void preferencesSetValue(std::string_view key, std::optional<PlistValue> value, std::string_view domain,
                         PreferenceHost host) {
  std::lock_guard lock(pendingMutex());
  // The domain name is not checked here; an invalid one is refused when it is synchronised. A
  // later change to the same key replaces the earlier one.
  pendingChanges()[DomainKey{std::string(domain), host}][std::string(key)] = std::move(value);
}

bool preferencesSynchronize(std::string_view domain, PreferenceHost host) {
  if (!isValidPreferenceDomain(domain)) return false;
  // The lock spans read, merge and write, so two threads synchronising the
  // same domain cannot lose each other's changes.
  std::lock_guard lock(pendingMutex());
  auto& changes = pendingChanges();
  auto it = changes.find(DomainKey{std::string(domain), host});
  if (it == changes.end() || it->second.empty()) return true;
  // readPreferenceDomain takes no lock itself, which matters because the mutex is already held and
  // is not recursive.
  auto stored = readPreferenceDomain(domain, host);
  if (!stored) return false;
  PlistValue merged = std::move(stored).value();
  for (auto& [key, value] : it->second) {
    if (value) {
      merged.set(key, *value);
    } else {
      merged.erase(key);
    }
  }
  std::string file = realPath(preferenceFilePath(domain, host));
  if (!makeFolders(deletingLastPathComponent(file))) return false;
  if (!writePlistFile(file, merged, 0600)) return false;
  // Dropped only once the file is written: each failure above returns with the changes still
  // pending, so a later call can try again.
  changes.erase(it);
  return true;
}

}  // namespace platform
