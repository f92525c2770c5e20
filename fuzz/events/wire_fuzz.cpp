// Decodes arbitrary bytes as an event message. Whatever decodes must encode
// again to the very same bytes and decode to the same event; a file
// reference it carries must resolve or fail cleanly, as the installer's
// handler resolves the one it is sent.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/events/AEWire.h"
#include "platform/events/FileManager.h"
#include "platform/foundation/Discard.h"

namespace {

std::filesystem::path g_runtime;
void removeRuntime() {
  std::error_code ec;
  std::filesystem::remove_all(g_runtime, ec);
}

void resolveReferences(const platform::AEDesc& desc) {
  if (desc.descriptorType == platform::typeAEList) {
    for (const auto& item : desc.items) resolveReferences(item);
    return;
  }
  platform::FSRef ref;
  if (!desc.copyFSRef(ref.hidden)) return;
  std::string path;
  if (platform::FSRefMakePath(ref, &path) == platform::noErr && path.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // References resolve through a store of our own, never the user's.
  static const bool runtime = [] {
    g_runtime = std::filesystem::temp_directory_path() / ("ostrand-wire-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_runtime);
    std::atexit(removeRuntime);
    return setenv("XDG_RUNTIME_DIR", g_runtime.c_str(), 1) == 0;
  }();
  platform::discard(runtime, "only a crash counts");
  auto event = platform::decodeAppleEvent(data, size);
  if (!event) return 0;
  auto again = platform::encodeAppleEvent(*event);
  if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data)) std::abort();
  auto back = platform::decodeAppleEvent(again->data(), again->size());
  if (!back || back->parameters != event->parameters || back->target != event->target) std::abort();
  for (const auto& [key, desc] : event->parameters) resolveReferences(desc);
  return 0;
}
