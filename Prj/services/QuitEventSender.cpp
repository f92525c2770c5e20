/*
 * Resolves an address to a process by scanning the running applications, and signals it without
 * waiting for it to end.
 */
#include "Prj/services/QuitEventSender.h"

#include <csignal>

#include "platform/workspace/Applications.h"

platform::OSStatus ProcessQuitSender::sendQuit(Address kind, const std::string& address) {
  if (address.empty()) return kProcessNotFound;
  for (const platform::RunningApplication& app : platform::runningApplications()) {
    const std::string& value = kind == Address::Signature ? app.signature : app.bundleIdentifier;
    // A failed kill does not end the search, since a later entry may match too.
    if (value == address && ::kill(app.pid, SIGTERM) == 0) return 0;
  }
  return kProcessNotFound;
}
