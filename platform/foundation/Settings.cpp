/*
 * Looks a key up first in the environment, then in a bundle's property list, and turns what it
 * finds into text. number() and flag() read that text back, so both sources are converted by the
 * same rules. settings() builds the process-wide instance on its first call.
 */
#include "platform/foundation/Settings.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace platform {

Settings Settings::fromBundlePath(const std::string& bundle_path) {
  auto values = readPlistFile(bundle_path + "/Contents/Resources/Settings.plist");
  // A file that cannot be read, or whose top level is not a dictionary, gives empty settings
  // instead of an error.
  if (!values || !values->isDict()) return Settings();
  return Settings(std::move(values).value());
}

std::optional<std::string> Settings::string(std::string_view key) const {
  std::string name(key);
  // Read at each call, so a changed variable shows even in the shared instance. A variable set to
  // nothing still wins and yields "".
  if (const char* env = std::getenv(name.c_str())) return std::string(env);
  const PlistValue* v = values_.get(key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->string()) return *s;
  if (auto b = v->boolean()) return std::string(*b ? "true" : "false");
  if (auto i = v->integer()) return std::to_string(*i);
  if (v->isReal()) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, *v->real());
    return std::string(buffer, r.ptr);
  }
  return std::nullopt;
}

std::string Settings::string(std::string_view key, std::string_view fallback) const {
  auto v = string(key);
  return v ? *v : std::string(fallback);
}

double Settings::number(std::string_view key, double fallback) const {
  auto v = string(key);
  if (!v) return fallback;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  // strtod takes the longest numeric prefix: "12px" gives 12, while "px" leaves end at the start
  // and gives the fallback.
  if (end == v->c_str()) return fallback;
  return d;
}

bool Settings::flag(std::string_view key, bool fallback) const {
  auto v = string(key);
  if (!v || v->empty()) return fallback;
  PlistValue text(*v);
  return truthValue(&text);
}

const Settings& settings() {
  static const Settings instance = [] {
    auto bundle = Bundle::main();
    return bundle ? Settings::fromBundlePath(bundle->path()) : Settings();
  }();
  return instance;
}

}  // namespace platform
