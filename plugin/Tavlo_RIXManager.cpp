#include "plugin/Tavlo_RIXManager.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/Bundle.h"

namespace {

constexpr const char* kPluginIdentifier = "com.korvid.Tavlo";
constexpr const char* kLibraryIdentifier = "com.korvid.korvidRIX";

// Process-wide: the library bundle and its table. The mutex only guards
// creating and dropping the shared manager, which image objects on
// different threads of the host may do at the same time.
std::mutex g_mutex;
std::weak_ptr<Tavlo_RIXManager> g_shared;
std::shared_ptr<platform::Bundle> g_library;
Tavlo_RIXFunctions g_rix;
std::string g_bundleOverride;

std::optional<std::string> fileReference(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), resolved)) return std::nullopt;
  if (!std::filesystem::is_regular_file(resolved)) return std::nullopt;
  return std::string(resolved);
}

template <typename Fn>
void bind(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(g_library->symbol(name));
}

void loadLibrary() {
  if (g_library) return;
  g_rix = Tavlo_RIXFunctions{};
  auto plugin = Tavlo_RIXManager::pluginBundle();
  if (!plugin || plugin->identifier() != kPluginIdentifier) return;
  std::error_code ec;
  std::vector<std::string> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(plugin->contentsPath() + "/PlugIns", ec)) {
    candidates.push_back(entry.path().string());
  }
  for (const std::string& path : candidates) {
    auto bundle = platform::Bundle::open(path);
    if (bundle && bundle->identifier() == kLibraryIdentifier) {
      g_library = bundle;
      break;
    }
  }
  if (!g_library || !g_library->load()) {
    g_library.reset();
    return;
  }
  bind(g_rix.StartRasterImageExchange, "RIX_StartRasterImageExchange");
  bind(g_rix.EndRasterImageExchange, "RIX_EndRasterImageExchange");
  bind(g_rix.CreateImageObjectFromFile, "RIX_CreateImageObjectFromFile");
  bind(g_rix.DisposeImageObject, "RIX_DisposeImageObject");
  bind(g_rix.GetProperty, "RIX_GetProperty");
  bind(g_rix.Develop, "RIX_Develop");
  bind(g_rix.CreatePslBuffStream, "RIX_CreatePslBuffStream");
  bind(g_rix.GetBufferStreamPtr, "RIX_GetBufferStreamPtr");
  bind(g_rix.DisposePslStream, "RIX_DisposePslStream");
  bind(g_rix.CreatePslFileStream, "RIX_CreatePslFileStream");
  bind(g_rix.CreatePropStrShowSettingObject, "RIX_CreatePropStrShowSettingObject");
  bind(g_rix.DisposePropStrShowSettingObject, "RIX_DisposePropStrShowSettingObject");
  bind(g_rix.GetCurrentPropStrShowSetting, "RIX_GetCurrentPropStrShowSetting");
  bind(g_rix.ModifyPropStrShowSetting, "RIX_ModifyPropStrShowSetting");
  bind(g_rix.StartPropStrGettingSession, "RIX_StartPropStrGettingSession");
  bind(g_rix.GetPropertyString, "RIX_GetPropertyString");
  bind(g_rix.EndPropStrGettingSession, "RIX_EndPropStrGettingSession");
  bind(g_rix.RefreshPropertyCash, "RIX_RefreshPropertyCash");
  bind(g_rix.Parse, "RIX_Parse");
  bind(g_rix.DecodeView, "RIX_DecodeView");
  if (g_rix.StartRasterImageExchange) g_rix.StartRasterImageExchange();
}

}  // namespace

void Tavlo_RIXManager::setPluginBundlePathForTesting(const std::string& path) { g_bundleOverride = path; }

std::shared_ptr<platform::Bundle> Tavlo_RIXManager::pluginBundle() {
  if (!g_bundleOverride.empty()) return platform::Bundle::open(g_bundleOverride);
  // The bundle whose executable holds this code: .../X.bundle/Contents/MacOS/X.
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&Tavlo_RIXManager::pluginBundle), &info) || !info.dli_fname)
    return nullptr;
  std::filesystem::path exe = std::filesystem::weakly_canonical(info.dli_fname);
  if (exe.parent_path().filename() != "MacOS" || exe.parent_path().parent_path().filename() != "Contents") {
    return nullptr;
  }
  return platform::Bundle::open(exe.parent_path().parent_path().parent_path().string());
}

std::shared_ptr<Tavlo_RIXManager> Tavlo_RIXManager::shared() {
  std::lock_guard lock(g_mutex);
  if (auto existing = g_shared.lock()) return existing;
  auto manager = std::make_shared<Tavlo_RIXManager>();
  g_shared = manager;
  return manager;
}

Tavlo_RIXManager::Tavlo_RIXManager() { loadLibrary(); }

Tavlo_RIXManager::~Tavlo_RIXManager() {
  if (g_rix.EndRasterImageExchange) g_rix.EndRasterImageExchange();
  g_library.reset();
  g_rix = Tavlo_RIXFunctions{};
}

bool Tavlo_RIXManager::libraryLoaded() const { return g_library != nullptr; }

uint32_t Tavlo_RIXManager::createRIXImageObject(const std::string& moviePath,
                                                const std::string& thumbnailPath) {
  auto movie = fileReference(moviePath);
  if (!movie || !g_rix.CreateImageObjectFromFile) return 0;
  auto thumbnail = fileReference(thumbnailPath);
  RIX_FileRef movieRef{movie->c_str()};
  RIX_FileRef thumbRef{thumbnail ? thumbnail->c_str() : nullptr};
  uint32_t handle = 0;
  g_rix.CreateImageObjectFromFile(&movieRef, thumbnail ? &thumbRef : nullptr, &handle);
  return handle;
}

int32_t Tavlo_RIXManager::disposeRIXImageObject(uint32_t handle) {
  if (handle == 0 || !g_rix.DisposeImageObject) return 0;
  return g_rix.DisposeImageObject(handle);
}

int32_t Tavlo_RIXManager::CreatePslBuffStream(uint32_t size, uint32_t maxSize, const void* callbacks,
                                              RIX_Stream* stream) {
  if (!stream) return kNotAvailable;
  *stream = nullptr;
  if (!g_rix.CreatePslBuffStream) return kNotAvailable;
  return g_rix.CreatePslBuffStream(size, maxSize, callbacks, stream);
}

int32_t Tavlo_RIXManager::DisposePslStream(RIX_Stream stream) {
  if (!stream || !g_rix.DisposePslStream) return kNotAvailable;
  return g_rix.DisposePslStream(stream);
}

int32_t Tavlo_RIXManager::GetImage(uint32_t handle, uint32_t kind, uint8_t option, const void* region,
                                   RIX_Stream stream) {
  if (handle == 0 || !stream || !g_rix.Develop) return kNotAvailable;
  return g_rix.Develop(handle, kind, option, region, stream);
}

int32_t Tavlo_RIXManager::GetBuffStreamPtr(RIX_Stream stream, void** data, uint32_t* size) {
  if (!stream || !g_rix.GetBufferStreamPtr) return kNotAvailable;
  return g_rix.GetBufferStreamPtr(stream, data, size);
}

std::optional<radhost::Date> Tavlo_RIXManager::getCreateDate(uint32_t handle) {
  if (handle == 0) return std::nullopt;
  uint8_t r48[48] = {}, r80[80] = {}, r54[54] = {}, r72[72] = {}, r20[20] = {};
  if (g_rix.Parse) g_rix.Parse(handle, r48, r80, r54, r72, r20, 0, 0, 0, 0);
  uint32_t seconds = 0;
  std::memcpy(&seconds, r72, 4);
  return radhost::Date{static_cast<double>(seconds)};
}

std::optional<uint32_t> Tavlo_RIXManager::getPropertyValue(uint32_t handle, uint32_t identifier) {
  if (handle == 0 || !g_rix.GetProperty || identifier != RIX_PROP_MOVIE_SIZE) return std::nullopt;
  uint8_t value[10] = {};
  uint32_t size = 10;
  g_rix.GetProperty(handle, identifier, &size, value);
  uint32_t number = 0;
  std::memcpy(&number, value + 6, 4);
  return number;
}

std::optional<std::string> Tavlo_RIXManager::getPropertyValueString(uint32_t handle, uint32_t identifier) {
  if (handle == 0 || !g_rix.CreatePropStrShowSettingObject) return std::nullopt;
  uint32_t setting = 0;
  g_rix.CreatePropStrShowSettingObject(0, &setting);
  if (setting == 0) return std::nullopt;
  if (g_rix.ModifyPropStrShowSetting) {
    constexpr uint32_t kEntries = 250;
    std::vector<RIX_PropShowEntry> list(kEntries);
    uint32_t count = kEntries;
    if (g_rix.GetCurrentPropStrShowSetting) {
      g_rix.GetCurrentPropStrShowSetting(0, &count, list.data());
    } else {
      count = 0;
    }
    if (count > kEntries) count = kEntries;
    for (uint32_t i = 0; i < count; ++i) list[i].show = list[i].propertyID == identifier ? 1 : 0;
    g_rix.ModifyPropStrShowSetting(setting, count, list.data());
  }
  uint32_t first = 0, last = 0;
  uint8_t record[36] = {};
  if (g_rix.StartPropStrGettingSession)
    g_rix.StartPropStrGettingSession(0, handle, setting, record, &first, &last);
  std::optional<std::string> answer;
  for (uint64_t index = first; index <= last; ++index) {
    std::vector<char> a(512), b(512), c(512);
    uint32_t id = 0;
    if (g_rix.GetPropertyString &&
        g_rix.GetPropertyString(0, static_cast<uint32_t>(index), &id, a.data(), b.data(), c.data()) != 0) {
      continue;
    }
    b.back() = c.back() = '\0';
    if (b[0] == '\0') break;
    answer = c[0] ? std::string(b.data()) + " " + c.data() : std::string(b.data());
    break;
  }
  if (g_rix.RefreshPropertyCash) g_rix.RefreshPropertyCash(handle);
  if (g_rix.EndPropStrGettingSession) g_rix.EndPropStrGettingSession();
  if (g_rix.DisposePropStrShowSettingObject) g_rix.DisposePropStrShowSettingObject(setting);
  return answer;
}
