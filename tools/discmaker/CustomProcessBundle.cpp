// The executable of the disc maker's "Custom.bundle": a custom process that
// answers the number written in its "Custom.plist" and, when told to, writes
// the two paths it was given into a file, and how many instances this loaded
// copy of the code has made into another (1 unless old code was served).
#include <dlfcn.h>

#include <string>

#include "Prj/engine/CustomProcess.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"
#include "tools/discmaker/DiscMaker.h"

namespace {

struct Instance {
  platform::PlistValue config;
  int number = 0;  // of the instances this loaded code has made
};

int instancesMade = 0;

std::string ownPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownPath), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

void* create() {
  auto* instance = new Instance;
  instance->number = ++instancesMade;
  // Contents/MacOS/Custom -> Contents/Resources/Custom.plist
  std::string contents = platform::deletingLastPathComponent(platform::deletingLastPathComponent(ownPath()));
  auto config = platform::readPlistFile(contents + "/Resources/" + discmaker::kCustomProcessConfig);
  if (config) instance->config = std::move(*config);
  return instance;
}

int32_t run(void* self, const char* target, const char* source) {
  const auto* instance = static_cast<Instance*>(self);
  if (std::string touch = instance->config.stringFor("Touch"); !touch.empty()) {
    // The mark only shows a test that the process ran: its own result is
    // what the installer is given, so a mark that cannot be written is logged.
    auto marked = platform::writeFileAtomically(platform::realPath(touch),
                                                std::string(target) + "\n" + source + "\n", 0644);
    if (!marked) platform::logText(platform::LogLevel::Warning, "custom process mark: " + marked.error());
  }
  if (std::string count = instance->config.stringFor("Instances"); !count.empty()) {
    auto marked = platform::writeFileAtomically(platform::realPath(count),
                                                std::to_string(instance->number) + "\n", 0644);
    if (!marked) platform::logText(platform::LogLevel::Warning, "custom process count: " + marked.error());
  }
  return static_cast<int32_t>(platform::integerValue(instance->config.get("Result")).value_or(0));
}

void release(void* self) { delete static_cast<Instance*>(self); }

const CustomProcessClass kClass = {CUSTOM_PROCESS_PROTOCOL, create, run, release};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* BundlePrincipalClass() {
  return const_cast<CustomProcessClass*>(&kClass);
}
