/*
 * Keeps the known application bundles in one preference array whose order matters: registering
 * appends at the end, and lookups scan from the end. Registration opens the bundle first, then
 * reads, rebuilds and writes the whole array under one lock. Both public lookups share one search
 * and differ only in the key they compare.
 */
#include "platform/workspace/LaunchServices.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/prefs/Preferences.h"

namespace platform {
namespace {

constexpr const char* kApplicationsKey = "Applications";

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string> find(const char* key, const std::string& value) {
  auto apps = preferencesCopyValue(kApplicationsKey, kLaunchServicesDomain);
  // An empty value finds nothing, even if an entry holds an empty string under the key.
  if (!apps || !apps->array() || value.empty()) return std::nullopt;
  for (auto it = apps->array()->rbegin(); it != apps->array()->rend(); ++it) {
    if (it->stringFor(key) == value) return it->stringFor("Path");
  }
  return std::nullopt;
}

}  // namespace

bool registerApplication(const std::string& logicalBundlePath, bool force) {
  std::string path = standardizePath(logicalBundlePath);
  auto bundle = Bundle::open(realPath(path));
  if (!bundle) return false;
  PlistValue entry;
  entry.set("Path", path);
  entry.set("CFBundleIdentifier", bundle->identifier());
  entry.set("CFBundleSignature", bundle->signature());
  entry.set("CFBundleName", bundle->infoString("CFBundleName"));
  entry.set("CFBundleVersion", bundle->infoString("CFBundleVersion"));

  // Held from the read to the write, so two threads registering at once cannot drop each other's
  // entry.
  std::lock_guard lock(registryMutex());
  auto existing = preferencesCopyValue(kApplicationsKey, kLaunchServicesDomain);
  PlistValue::Array apps;
  if (existing && existing->array()) apps = *existing->array();
  PlistValue::Array kept;
  for (PlistValue& app : apps) {
    if (app.stringFor("Path") != path) {
      kept.push_back(std::move(app));
    } else if (!force) {
      // Only the local copy has changed so far, so the stored entry keeps its details and its
      // place in the order.
      return true;
    }
  }
  kept.push_back(std::move(entry));
  preferencesSetValue(kApplicationsKey, PlistValue(std::move(kept)), kLaunchServicesDomain);
  return preferencesSynchronize(kLaunchServicesDomain);
}

std::optional<std::string> applicationForBundleIdentifier(const std::string& identifier) {
  return find("CFBundleIdentifier", identifier);
}

std::optional<std::string> applicationForSignature(const std::string& signature) {
  return find("CFBundleSignature", signature);
}

}  // namespace platform
