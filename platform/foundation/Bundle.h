// Bundles: a folder "X.app" (or ".plugin", ".bundle") with Contents/Info.plist,
// Contents/MacOS/<executable> and Contents/Resources, where localised
// resources sit in <lang>.lproj folders. String tables are XML property lists
// (key to text) named <table>.strings; they are parsed once and cached.
//
// A loadable bundle's executable is a shared object. Its principal class is
// reached through the C entry kBundlePrincipalClassSymbol, which returns a
// pointer whose type the host and the bundle agree on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform {

inline constexpr const char* kBundlePrincipalClassSymbol = "BundlePrincipalClass";
using BundlePrincipalClassFn = void* (*)();

class Bundle {
 public:
  // nullptr when the folder has no readable Contents/Info.plist.
  static std::shared_ptr<Bundle> open(const std::string& path);
  // The bundle whose Contents/MacOS holds the running executable; nullptr for
  // a program that does not run from a bundle.
  static std::shared_ptr<Bundle> main();
  // Tests and tools that run outside a bundle point the main bundle elsewhere.
  static void setMainBundlePath(const std::string& path);

  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& path() const { return path_; }
  std::string contentsPath() const { return path_ + "/Contents"; }
  std::string resourcePath() const { return path_ + "/Contents/Resources"; }
  std::string executablePath() const;
  const PlistValue& infoDictionary() const { return info_; }
  std::string identifier() const { return info_.stringFor("CFBundleIdentifier"); }
  std::string signature() const { return info_.stringFor("CFBundleSignature"); }
  std::string infoString(std::string_view key) const { return info_.stringFor(key); }

  // The languages searched, best first: the process's preferred languages
  // (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), then the development region, then
  // "en" and "English", then "Base".
  std::vector<std::string> localizationSearchOrder() const;

  // Resource lookup as the original platform documents it: the resources
  // folder itself first, then the .lproj folders in search order. ext may be
  // empty (name carries it) or a bare extension without the dot. With a
  // localization, only that language's folder is searched.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view ext,
                                             std::string_view subdirectory = {}) const;
  std::optional<std::string> pathForResource(std::string_view name, std::string_view ext,
                                             std::string_view subdirectory,
                                             std::string_view localization) const;

  // Text for key in table (default table "Localizable"); when the table or the
  // key is missing: value if it is not empty, else the key itself.
  std::string localizedString(std::string_view key, std::string_view value = {},
                              std::string_view table = {}) const;

  // dlopen()s the executable; safe to call again. False with error() when the
  // file is missing or not a loadable object.
  bool load();
  const std::string& loadError() const { return load_error_; }
  // A symbol of the loaded executable, or nullptr.
  void* symbol(const char* name) const;
  // Calls the principal-class entry; nullptr when the bundle cannot be
  // loaded or lacks it.
  void* principalClass();

 private:
  Bundle(std::string path, PlistValue info);
  const PlistValue* stringTable(const std::string& table) const;

  struct Cache;
  std::string path_;
  PlistValue info_;
  std::unique_ptr<Cache> cache_;
  void* handle_ = nullptr;
  std::string load_error_;
};

}  // namespace platform
