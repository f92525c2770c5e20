/*
 * Keeps one JSON file per listening process in the events folder and answers each lookup by
 * reading that folder afresh, with no copy held in memory. The finders and isRegistered all go
 * through registeredProcesses, which parses the files and hands stale ones to unregisterProcess,
 * so even a plain lookup may delete files.
 */
#include "platform/events/ProcessRegistry.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <nlohmann/json.hpp>

#include "platform/events/RuntimeFolder.h"
#include "platform/foundation/FileIO.h"

namespace platform {
namespace {

std::string entryPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::to_string(pid) + ".json";
}

std::optional<RegisteredProcess> readEntry(const std::string& path) {
  auto text = readTextFile(path, 64 * 1024);
  if (!text) return std::nullopt;
  return parseRegistryEntry(*text);
}

// Signal 0 delivers nothing and only tests the pid; a refusal (EPERM) counts as gone too. An entry
// that names no executable is judged by its pid alone.
bool stillTheSameProgram(const RegisteredProcess& entry) {
  if (entry.pid <= 0 || kill(entry.pid, 0) != 0) return false;
  return entry.executable.empty() || executableOf(entry.pid) == entry.executable;
}

}  // namespace

std::optional<RegisteredProcess> parseRegistryEntry(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // falls out at the next test.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto pid = json.find("pid");
  if (pid == json.end() || !pid->is_number_integer()) return std::nullopt;
  auto value = pid->get<int64_t>();
  // Checked before the cast narrows it: 4294967297 would otherwise become pid 1. Zero and negative
  // numbers must not pass either, since kill takes them as process groups.
  if (value <= 0 || value > INT32_MAX) return std::nullopt;
  RegisteredProcess entry;
  entry.pid = static_cast<pid_t>(value);
  auto text_of = [&json](const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  entry.signature = parseFourCharCode(text_of("signature")).value_or(0);
  entry.bundleIdentifier = text_of("bundleIdentifier");
  entry.executable = text_of("executable");
  return entry;
}

std::string executableOf(pid_t pid) {
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminating zero, so the string is built from the count it returns.
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

Status registerProcess(const RegisteredProcess& entry) {
  auto folder = eventsFolder();
  if (!folder) return folder.failure();
  nlohmann::json json = {{"pid", entry.pid},
                         {"bundleIdentifier", entry.bundleIdentifier},
                         {"signature", entry.signature ? fourCharString(entry.signature) : std::string()},
                         {"executable", entry.executable}};
  return writeFileAtomically(entryPath(*folder, entry.pid), json.dump(), 0600);
}

void unregisterProcess(pid_t pid) {
  auto folder = eventsFolder();
  if (!folder) return;
  unlink(entryPath(*folder, pid).c_str());
  unlink((*folder + "/" + std::to_string(pid) + ".sock").c_str());
}

std::vector<RegisteredProcess> registeredProcesses() {
  std::vector<RegisteredProcess> out;
  auto folder = eventsFolder();
  if (!folder) return out;
  DIR* dir = opendir(folder->c_str());
  if (!dir) return out;
  // The names are gathered and the folder closed first, because the loop below may unlink entries,
  // and readdir leaves open what it reports of a folder that changes meanwhile.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
  }
  closedir(dir);
  for (const auto& name : names) {
    auto entry = readEntry(*folder + "/" + name);
    // The file name must agree with the pid inside: a "12.json" that claims pid 40 is skipped, so
    // it cannot get the files of process 40 removed.
    if (!entry || name != std::to_string(entry->pid) + ".json") continue;
    if (!stillTheSameProgram(*entry)) {
      unregisterProcess(entry->pid);
      continue;
    }
    out.push_back(std::move(*entry));
  }
  return out;
}

std::optional<pid_t> findProcessBySignature(OSType signature) {
  // When several processes share a signature, the first in readdir's order wins, and that order is
  // not sorted.
  for (const auto& e : registeredProcesses()) {
    if (e.signature == signature) return e.pid;
  }
  return std::nullopt;
}

std::optional<pid_t> findProcessByBundleID(const std::string& identifier) {
  for (const auto& e : registeredProcesses()) {
    if (e.bundleIdentifier == identifier) return e.pid;
  }
  return std::nullopt;
}

bool isRegistered(pid_t pid) {
  for (const auto& e : registeredProcesses()) {
    if (e.pid == pid) return true;
  }
  return false;
}

Result<std::string> socketPathFor(pid_t pid) {
  auto folder = eventsFolder();
  if (!folder) return folder.failure();
  return *folder + "/" + std::to_string(pid) + ".sock";
}

}  // namespace platform
