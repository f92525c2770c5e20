// The custom process of a sub-item: loading its bundle and calling it.
#include "Prj/engine/CustomProcess.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

namespace {

// A loaded bundle stays loaded for the life of the process: the code of a
// class it gave out must not go away while anyone may still use it.
std::shared_ptr<platform::Bundle> keptLoaded(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<platform::Bundle>> loaded;
  std::lock_guard lock(mutex);
  auto found = loaded.find(path);
  if (found != loaded.end()) return found->second;
  std::shared_ptr<platform::Bundle> bundle = platform::Bundle::open(path);
  if (!bundle) return nullptr;
  if (!bundle->load()) {
    platform::logText(platform::LogLevel::Error,
                      "the custom process \"" + path + "\" cannot be loaded: " + bundle->loadError());
    return nullptr;
  }
  loaded.emplace(path, bundle);
  return bundle;
}

}  // namespace

void SICustomProcess::customProcess(const std::vector<std::string>& paths) {
  if (paths.size() < 3) return;
  std::shared_ptr<platform::Bundle> bundle = keptLoaded(platform::realPath(paths[0]));
  if (!bundle) return;
  auto* cls = static_cast<const CustomProcessClass*>(bundle->principalClass());
  if (!cls || !cls->conformsTo || std::strcmp(cls->conformsTo, CUSTOM_PROCESS_PROTOCOL) != 0 ||
      !cls->create || !cls->customProcessWithTargetBundleRootPathSourcePath || !cls->release) {
    platform::logText(platform::LogLevel::Error,
                      "the custom process \"" + paths[0] + "\" has no class of the custom-process protocol");
    return;
  }
  void* instance = cls->create();
  if (!instance) return;
  _resultProcess =
      cls->customProcessWithTargetBundleRootPathSourcePath(instance, paths[1].c_str(), paths[2].c_str());
  cls->release(instance);
}

}  // namespace ostrand
