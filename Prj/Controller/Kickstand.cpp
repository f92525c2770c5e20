/*
 * Finds the launching process by going from the current process to its information record and from
 * there to the launcher's own record. The launcher's serial number is stored under a mutex, so the
 * two functions may be called from different threads.
 */
#include "Prj/Controller/Kickstand.h"

#include <mutex>

#include "platform/events/ProcessManager.h"

namespace ostrand {
namespace {

std::mutex g_mutex;
platform::ProcessSerialNumber g_psn;

}  // namespace

std::optional<std::string> signatureOfKickstand() {
  platform::ProcessSerialNumber me;
  platform::ProcessInfoRec mine;
  if (platform::GetCurrentProcess(&me) != platform::noErr) return std::nullopt;
  if (platform::GetProcessInformation(&me, &mine) != platform::noErr) return std::nullopt;
  platform::ProcessInfoRec launcher;
  if (platform::GetProcessInformation(&mine.processLauncher, &launcher) != platform::noErr)
    return std::nullopt;
  std::lock_guard lock(g_mutex);
  // Stored only after all three queries have succeeded; each further success overwrites it.
  g_psn = mine.processLauncher;
  return platform::fileTypeString(launcher.processSignature);
}

platform::ProcessSerialNumber processNumberOfKickstand() {
  std::lock_guard lock(g_mutex);
  return g_psn;
}

}  // namespace ostrand
