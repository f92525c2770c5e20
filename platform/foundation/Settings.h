// Settings: a property list inside a bundle (Contents/Resources/Settings.plist)
// whose every key may be overridden by an environment variable of the same
// name. The process-wide settings come from the main bundle; a program
// without one runs on its environment and the built-in defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Plist.h"

namespace platform {

class Settings {
 public:
  Settings() = default;
  explicit Settings(PlistValue values) : values_(std::move(values)) {}
  static Settings fromBundlePath(const std::string& bundle_path);

  // Environment first, then the property list; numbers and booleans of the
  // property list come back as their text ("1.5", "true").
  std::optional<std::string> string(std::string_view key) const;
  std::string string(std::string_view key, std::string_view fallback) const;
  double number(std::string_view key, double fallback) const;
  bool flag(std::string_view key, bool fallback) const;
  // The raw property-list value, ignoring the environment (for arrays and
  // dictionaries that an environment variable cannot express).
  const PlistValue* value(std::string_view key) const { return values_.get(key); }

 private:
  PlistValue values_;
};

// The main bundle's settings, read once.
const Settings& settings();

}  // namespace platform
