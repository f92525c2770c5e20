// Who listens for events: each listening application leaves "<pid>.json"
// beside its socket "<pid>.sock" in the events folder, naming its bundle
// identifier and signature (from its Info.plist) and its executable. Lookups
// skip (and clear away) entries whose process has ended or whose pid now runs
// another program.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/AEDesc.h"
#include "platform/foundation/Result.h"

namespace platform {

struct RegisteredProcess {
  pid_t pid = 0;
  std::string bundleIdentifier;
  OSType signature = 0;
  std::string executable;
};

// Reads one registry entry; nothing for text that is not one.
std::optional<RegisteredProcess> parseRegistryEntry(std::string_view text);

Status registerProcess(const RegisteredProcess& entry);
void unregisterProcess(pid_t pid);

std::vector<RegisteredProcess> registeredProcesses();
std::optional<pid_t> findProcessBySignature(OSType signature);
std::optional<pid_t> findProcessByBundleID(const std::string& identifier);
bool isRegistered(pid_t pid);

// The socket a process listens on.
Result<std::string> socketPathFor(pid_t pid);

// The real path of the executable a process runs, or empty.
std::string executableOf(pid_t pid);

}  // namespace platform
