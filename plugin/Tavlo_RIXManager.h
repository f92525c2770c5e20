// The bridge to the maker's image library: loads the bundle
// "com.korvid.korvidRIX" from the plug-in's PlugIns folder, binds its
// functions by name and wraps each call with the answer to give when the
// library or the function is missing. One manager is shared by all image
// objects: the first creates it, the last one to go unloads the library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"
#include "platform/radhost/MIORAD.h"
#include "platform/rix/RIX.h"

namespace platform {
class Bundle;
}

// The bound entry points; any may be null.
struct Tavlo_RIXFunctions {
  decltype(&RIX_StartRasterImageExchange) StartRasterImageExchange = nullptr;
  decltype(&RIX_EndRasterImageExchange) EndRasterImageExchange = nullptr;
  decltype(&RIX_CreateImageObjectFromFile) CreateImageObjectFromFile = nullptr;
  decltype(&RIX_DisposeImageObject) DisposeImageObject = nullptr;
  decltype(&RIX_GetProperty) GetProperty = nullptr;
  decltype(&RIX_Develop) Develop = nullptr;
  decltype(&RIX_CreatePslBuffStream) CreatePslBuffStream = nullptr;
  decltype(&RIX_GetBufferStreamPtr) GetBufferStreamPtr = nullptr;
  decltype(&RIX_DisposePslStream) DisposePslStream = nullptr;
  decltype(&RIX_CreatePslFileStream) CreatePslFileStream = nullptr;
  decltype(&RIX_CreatePropStrShowSettingObject) CreatePropStrShowSettingObject = nullptr;
  decltype(&RIX_DisposePropStrShowSettingObject) DisposePropStrShowSettingObject = nullptr;
  decltype(&RIX_GetCurrentPropStrShowSetting) GetCurrentPropStrShowSetting = nullptr;
  decltype(&RIX_ModifyPropStrShowSetting) ModifyPropStrShowSetting = nullptr;
  decltype(&RIX_StartPropStrGettingSession) StartPropStrGettingSession = nullptr;
  decltype(&RIX_GetPropertyString) GetPropertyString = nullptr;
  decltype(&RIX_EndPropStrGettingSession) EndPropStrGettingSession = nullptr;
  decltype(&RIX_RefreshPropertyCash) RefreshPropertyCash = nullptr;
  decltype(&RIX_Parse) Parse = nullptr;
  decltype(&RIX_DecodeView) DecodeView = nullptr;
};

class Tavlo_RIXManager {
 public:
  static constexpr int32_t kNotAvailable = 96;

  // The shared manager, created (and the library loaded) when there is none.
  static std::shared_ptr<Tavlo_RIXManager> shared();

  Tavlo_RIXManager();
  ~Tavlo_RIXManager();
  Tavlo_RIXManager(const Tavlo_RIXManager&) = delete;
  Tavlo_RIXManager& operator=(const Tavlo_RIXManager&) = delete;

  bool libraryLoaded() const;
  uint32_t createRIXImageObject(const std::string& moviePath, const std::string& thumbnailPath);
  int32_t disposeRIXImageObject(uint32_t handle);
  int32_t CreatePslBuffStream(uint32_t size, uint32_t maxSize, const void* callbacks, RIX_Stream* stream);
  int32_t DisposePslStream(RIX_Stream stream);
  int32_t GetImage(uint32_t handle, uint32_t kind, uint8_t option, const void* region, RIX_Stream stream);
  int32_t GetBuffStreamPtr(RIX_Stream stream, void** data, uint32_t* size);
  std::optional<radhost::Date> getCreateDate(uint32_t handle);
  std::optional<uint32_t> getPropertyValue(uint32_t handle, uint32_t identifier);
  std::optional<std::string> getPropertyValueString(uint32_t handle, uint32_t identifier);

  // Where the plug-in bundle is looked for; tests that link the plug-in's
  // classes into a program of their own point this at the built bundle.
  static void setPluginBundlePathForTesting(const std::string& path);
  static std::shared_ptr<platform::Bundle> pluginBundle();

 private:
  std::shared_ptr<platform::Bundle> library_;
  Tavlo_RIXFunctions rix_;
};
