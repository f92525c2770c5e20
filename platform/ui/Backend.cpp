/*
 * Chooses and makes the back end, and finds the button that closing a dialog stands for. Programs
 * register factories by name in one registry guarded by a mutex; makeBackend() looks up the name
 * that the settings and the display lead to. Registration has to come before that lookup, or the
 * choice falls to headless.
 */
#include "platform/ui/Backend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/headless/HeadlessBackend.h"

namespace platform::ui {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, BackendFactory, std::less<>> factories;
};

// Made on first use, so a factory can be registered even while other static objects are being
// initialised.
Registry& registry() {
  static Registry instance;
  return instance;
}

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool namedAs(const ButtonText& button, std::string_view word) {
  // Only the text is lowered, so word must be given in lower case. Sizes are compared first, which
  // keeps std::equal within word.
  auto same = [word](const std::string& text) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  return same(button.key) || same(button.title);
}

}  // namespace

std::optional<size_t> cancelLikeButton(const std::vector<ButtonText>& buttons) {
  // The words form the outer loop, so a "Cancel" anywhere beats an earlier "No": for {"No",
  // "Cancel"} the answer is 1.
  for (std::string_view word : {"cancel", "no"}) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (namedAs(buttons[i], word)) return i;
    }
  }
  if (buttons.size() == 1) return 0;
  return std::nullopt;
}

std::string backendNameFor(std::optional<std::string> ui_setting, bool has_display) {
  // The match is exact: "Qt" draws the warning below and the display decides.
  if (ui_setting == "qt" || ui_setting == "headless") return *ui_setting;
  if (ui_setting && !ui_setting->empty()) {
    logFormat(LogLevel::Warning, "OSTRAND_UI \"%s\" is neither qt nor headless; choosing by display",
              *ui_setting);
  }
  return has_display ? "qt" : "headless";
}

std::string backendName() {
  bool display = isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
  return backendNameFor(settings().string("OSTRAND_UI"), display);
}

void registerBackend(std::string name, BackendFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering a name again replaces its factory.
  r.factories[std::move(name)] = std::move(factory);
}

std::unique_ptr<Backend> makeBackend() {
  std::string name = backendName();
  if (name != "headless") {
    BackendFactory factory;
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      // The factory is copied out and called after the lock is released, so it may use the
      // registry itself without a deadlock.
      if (auto it = r.factories.find(name); it != r.factories.end()) factory = it->second;
    }
    if (factory) {
      // A factory may return nullptr to say it cannot run here; that ends in headless just as a
      // missing one does, so the caller gets a back end either way.
      if (auto backend = factory()) return backend;
    }
    logFormat(LogLevel::Notice, "user interface \"%s\" is not available here; running headless", name);
  }
  return std::make_unique<HeadlessBackend>(answersFromSettings());
}

}  // namespace platform::ui
