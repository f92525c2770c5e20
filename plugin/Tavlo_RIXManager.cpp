/*
 * Finds the image library inside the plugin's own bundle, loads it, and wraps its C functions for
 * the image objects. The functions are looked up by name into a table when a manager is built, and
 * each wrapper tests its entry before calling, so a missing library or function gives an empty
 * answer instead of a crash. Image objects get the manager from shared(), which keeps one alive as
 * long as somebody holds it. The library's session starts after the table is filled and ends when
 * the manager is destroyed; handles and streams have to be given back before that.
 */
#include "plugin/Tavlo_RIXManager.h"

#include <dlfcn.h>

#include <algorithm>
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

// Process-wide: the shared manager and the loaded library bundle, both
// weak, so that the last image object to go unloads the library. The mutex
// guards creating the manager, which image objects on different threads of
// the host may do at the same time; each manager keeps its own reference to
// the bundle and its own table, so one being destroyed never pulls the
// library from under a newer one.
std::mutex g_mutex;
std::weak_ptr<Tavlo_RIXManager> g_shared;
std::weak_ptr<platform::Bundle> g_library;
std::string g_bundleOverride;

// Resolves links and relative parts to an absolute path, and gives nothing unless a regular file
// is there.
std::optional<std::string> fileReference(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), resolved)) return std::nullopt;
  // The host's process must never see an exception of ours: a status that
  // cannot be read is no file.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
  return std::string(resolved);
}

// Fn is deduced from the slot, so the symbol is cast to whatever type the table declares. Nothing
// checks that the name and the slot belong together.
template <typename Fn>
void bind(const platform::Bundle& library, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(library.symbol(name));
}

// Called while shared() holds g_mutex, which also covers g_library here. A library that is still
// loaded is used again without searching the disk.
std::shared_ptr<platform::Bundle> findLibrary() {
  if (auto loaded = g_library.lock()) return loaded;
  auto plugin = Tavlo_RIXManager::pluginBundle();
  if (!plugin || plugin->identifier() != kPluginIdentifier) return nullptr;
  std::error_code ec;
  std::vector<std::string> candidates;
  // Stepping on with the error-code form: the range loop's step throws.
  for (std::filesystem::directory_iterator it(plugin->contentsPath() + "/PlugIns", ec), end; !ec && it != end;
       it.increment(ec)) {
    candidates.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes the choice repeatable if two bundles carry the
  // same identifier.
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& path : candidates) {
    auto bundle = platform::Bundle::open(path);
    if (bundle && bundle->identifier() == kLibraryIdentifier) {
      // A matching bundle that does not load ends the search, and g_library is set only after a
      // successful load.
      if (!bundle->load()) return nullptr;
      g_library = bundle;
      return bundle;
    }
  }
  return nullptr;
}

}  // namespace

// Has to be set before the manager is created, because the library is looked up only then. An
// empty path brings back the search by code address.
void Tavlo_RIXManager::setPluginBundlePathForTesting(const std::string& path) { g_bundleOverride = path; }

std::shared_ptr<platform::Bundle> Tavlo_RIXManager::pluginBundle() {
  if (!g_bundleOverride.empty()) return platform::Bundle::open(g_bundleOverride);
  // The bundle whose executable holds this code: .../X.bundle/Contents/MacOS/X.
  Dl_info info{};
  // Asks the dynamic linker which file contains this very function, so the result does not depend
  // on the host's own bundle or working directory.
  if (!::dladdr(reinterpret_cast<void*>(&Tavlo_RIXManager::pluginBundle), &info) || !info.dli_fname)
    return nullptr;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) return nullptr;
  if (exe.parent_path().filename() != "MacOS" || exe.parent_path().parent_path().filename() != "Contents") {
    return nullptr;
  }
  // Three steps up from the executable: /P/X.bundle/Contents/MacOS/X gives /P/X.bundle.
  return platform::Bundle::open(exe.parent_path().parent_path().parent_path().string());
}

// The lock is held while the manager is constructed, so two threads cannot build one each. The
// constructor must not call shared() itself, as the mutex is not recursive.
std::shared_ptr<Tavlo_RIXManager> Tavlo_RIXManager::shared() {
  std::lock_guard lock(g_mutex);
  if (auto existing = g_shared.lock()) return existing;
  auto manager = std::make_shared<Tavlo_RIXManager>();
  g_shared = manager;
  return manager;
}

Tavlo_RIXManager::Tavlo_RIXManager() {
  library_ = findLibrary();
  if (!library_) return;
  const platform::Bundle& l = *library_;
  bind(l, rix_.StartRasterImageExchange, "RIX_StartRasterImageExchange");
  bind(l, rix_.EndRasterImageExchange, "RIX_EndRasterImageExchange");
  bind(l, rix_.CreateImageObjectFromFile, "RIX_CreateImageObjectFromFile");
  bind(l, rix_.DisposeImageObject, "RIX_DisposeImageObject");
  bind(l, rix_.GetProperty, "RIX_GetProperty");
  bind(l, rix_.Develop, "RIX_Develop");
  bind(l, rix_.CreatePslBuffStream, "RIX_CreatePslBuffStream");
  bind(l, rix_.GetBufferStreamPtr, "RIX_GetBufferStreamPtr");
  bind(l, rix_.DisposePslStream, "RIX_DisposePslStream");
  bind(l, rix_.CreatePslFileStream, "RIX_CreatePslFileStream");
  bind(l, rix_.CreatePropStrShowSettingObject, "RIX_CreatePropStrShowSettingObject");
  bind(l, rix_.DisposePropStrShowSettingObject, "RIX_DisposePropStrShowSettingObject");
  bind(l, rix_.GetCurrentPropStrShowSetting, "RIX_GetCurrentPropStrShowSetting");
  bind(l, rix_.ModifyPropStrShowSetting, "RIX_ModifyPropStrShowSetting");
  bind(l, rix_.StartPropStrGettingSession, "RIX_StartPropStrGettingSession");
  bind(l, rix_.GetPropertyString, "RIX_GetPropertyString");
  bind(l, rix_.EndPropStrGettingSession, "RIX_EndPropStrGettingSession");
  bind(l, rix_.RefreshPropertyCash, "RIX_RefreshPropertyCash");
  bind(l, rix_.Parse, "RIX_Parse");
  bind(l, rix_.DecodeView, "RIX_DecodeView");
  // Comes after the binding, since the call goes through the table just filled.
  if (rix_.StartRasterImageExchange) rix_.StartRasterImageExchange();
}

Tavlo_RIXManager::~Tavlo_RIXManager() {
  // library_ is released only after this body has run, so the library's code is still loaded for
  // the call.
  if (rix_.EndRasterImageExchange) rix_.EndRasterImageExchange();
}

bool Tavlo_RIXManager::libraryLoaded() const { return library_ != nullptr; }

// The movie must exist, while the thumbnail is optional and passed as null when missing. The
// library's status is not looked at: a handle still 0 tells the caller that it failed.
uint32_t Tavlo_RIXManager::createRIXImageObject(const std::string& moviePath,
                                                const std::string& thumbnailPath) {
  auto movie = fileReference(moviePath);
  if (!movie || !rix_.CreateImageObjectFromFile) return 0;
  auto thumbnail = fileReference(thumbnailPath);
  // These records only point into the two strings above, which therefore have to outlive the call.
  RIX_FileRef movieRef{movie->c_str()};
  RIX_FileRef thumbRef{thumbnail ? thumbnail->c_str() : nullptr};
  uint32_t handle = 0;
  rix_.CreateImageObjectFromFile(&movieRef, thumbnail ? &thumbRef : nullptr, &handle);
  return handle;
}

int32_t Tavlo_RIXManager::disposeRIXImageObject(uint32_t handle) {
  if (handle == 0 || !rix_.DisposeImageObject) return 0;
  return rix_.DisposeImageObject(handle);
}

// The caller's stream is cleared first, so it can test the pointer alone, as getThumbnail does,
// whatever the status.
int32_t Tavlo_RIXManager::CreatePslBuffStream(uint32_t size, uint32_t maxSize, const void* callbacks,
                                              RIX_Stream* stream) {
  if (!stream) return kNotAvailable;
  *stream = nullptr;
  if (!rix_.CreatePslBuffStream) return kNotAvailable;
  return rix_.CreatePslBuffStream(size, maxSize, callbacks, stream);
}

int32_t Tavlo_RIXManager::DisposePslStream(RIX_Stream stream) {
  if (!stream || !rix_.DisposePslStream) return kNotAvailable;
  return rix_.DisposePslStream(stream);
}

int32_t Tavlo_RIXManager::GetImage(uint32_t handle, uint32_t kind, uint8_t option, const void* region,
                                   RIX_Stream stream) {
  if (handle == 0 || !stream || !rix_.Develop) return kNotAvailable;
  return rix_.Develop(handle, kind, option, region, stream);
}

int32_t Tavlo_RIXManager::GetBuffStreamPtr(RIX_Stream stream, void** data, uint32_t* size) {
  if (!stream || !rix_.GetBufferStreamPtr) return kNotAvailable;
  return rix_.GetBufferStreamPtr(stream, data, size);
}

std::optional<radhost::Date> Tavlo_RIXManager::getCreateDate(uint32_t handle) {
  if (handle == 0) return std::nullopt;
  // Zero-filled, so that the seconds read below are defined even where the library writes nothing.
  uint8_t r48[48] = {}, r80[80] = {}, r54[54] = {}, r72[72] = {}, r20[20] = {};
  if (rix_.Parse) rix_.Parse(handle, r48, r80, r54, r72, r20, 0, 0, 0, 0);
  uint32_t seconds = 0;
  std::memcpy(&seconds, r72, 4);
  return radhost::Date{static_cast<double>(seconds)};
}

std::optional<uint32_t> Tavlo_RIXManager::getPropertyValue(uint32_t handle, uint32_t identifier) {
  // Only the movie size is served, because the decoding below fits that property's record alone.
  if (handle == 0 || !rix_.GetProperty || identifier != RIX_PROP_MOVIE_SIZE) return std::nullopt;
  uint8_t value[10] = {};
  uint32_t size = 10;
  rix_.GetProperty(handle, identifier, &size, value);
  uint32_t number = 0;
  // The number is the last four of the ten bytes, in the machine's byte order. Offset 6 is not
  // aligned for a uint32_t, hence the copy.
  std::memcpy(&number, value + 6, 4);
  return number;
}

// The library hands out strings through a session over a list of properties marked as shown. This
// marks only the wanted one, opens the session and takes the first usable string.
std::optional<std::string> Tavlo_RIXManager::getPropertyValueString(uint32_t handle, uint32_t identifier) {
  if (handle == 0 || !rix_.CreatePropStrShowSettingObject) return std::nullopt;
  uint32_t setting = 0;
  rix_.CreatePropStrShowSettingObject(0, &setting);
  if (setting == 0) return std::nullopt;
  if (rix_.ModifyPropStrShowSetting) {
    constexpr uint32_t kEntries = 250;
    std::vector<RIX_PropShowEntry> list(kEntries);
    uint32_t count = kEntries;
    if (rix_.GetCurrentPropStrShowSetting) {
      rix_.GetCurrentPropStrShowSetting(0, &count, list.data());
    } else {
      count = 0;
    }
    // The library writes count itself; the cap keeps the loop and the call below inside the list.
    if (count > kEntries) count = kEntries;
    for (uint32_t i = 0; i < count; ++i) list[i].show = list[i].propertyID == identifier ? 1 : 0;
    rix_.ModifyPropStrShowSetting(setting, count, list.data());
  }
  uint32_t first = 0, last = 0;
  uint8_t record[36] = {};
  if (rix_.StartPropStrGettingSession)
    rix_.StartPropStrGettingSession(0, handle, setting, record, &first, &last);
  std::optional<std::string> answer;
  // The index is 64 bits wide so that the loop also ends when last is 0xFFFFFFFF; a 32-bit one
  // would wrap to 0 and go on.
  for (uint64_t index = first; index <= last; ++index) {
    std::vector<char> a(512), b(512), c(512);
    uint32_t id = 0;
    if (rix_.GetPropertyString &&
        rix_.GetPropertyString(0, static_cast<uint32_t>(index), &id, a.data(), b.data(), c.data()) != 0) {
      // An index the library refuses is skipped, whereas an empty text further down ends the
      // search.
      continue;
    }
    // Forces an end on both texts before they are read as C strings.
    b.back() = c.back() = '\0';
    if (b[0] == '\0') break;
    // The second text, if there is one, follows after a space: "24" and "fps" give "24 fps".
    answer = c[0] ? std::string(b.data()) + " " + c.data() : std::string(b.data());
    break;
  }
  // The loop leaves by break and not by return, so the session is ended and the setting object
  // disposed of whether or not a string was found.
  if (rix_.RefreshPropertyCash) rix_.RefreshPropertyCash(handle);
  if (rix_.EndPropStrGettingSession) rix_.EndPropStrGettingSession();
  if (rix_.DisposePropStrShowSettingObject) rix_.DisposePropStrShowSettingObject(setting);
  return answer;
}
