/*
 * Answers alerts, modal windows and open panels from one shared queue, so answers must be listed
 * in the order the questions come up. Each request takes at most one, and an answer that matches
 * nothing is used up all the same. Alerts and modal windows then fall back on a default button,
 * while an open panel is cancelled.
 */
#include "platform/ui/headless/HeadlessBackend.h"

#include <chrono>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Controls.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// Matching is exact, and every title is tried before any key: if button 0 has the key "OK" and
// button 1 the title "OK", the answer "OK" gives 1.
std::optional<size_t> buttonForAnswer(const std::vector<ButtonText>& buttons, const std::string& answer) {
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].title == answer) return i;
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (!buttons[i].key.empty() && buttons[i].key == answer) return i;
  }
  return std::nullopt;
}

void HeadlessBackend::runMainLoop(const std::function<bool()>& done) {
  auto& loop = RunLoop::main();
  while (!done()) loop.runUntil(done, std::chrono::hours(1));
}

size_t HeadlessBackend::runAlert(const AlertRequest& request) {
  // A default index out of range, such as 2 for two buttons, becomes 0.
  size_t fallback = request.defaultButton < request.buttons.size() ? request.defaultButton : 0;
  auto answer = answers_.next();
  if (!answer) return fallback;
  if (auto index = buttonForAnswer(request.buttons, *answer)) return *index;
  logFormat(LogLevel::Warning, "answer \"%s\" names no button of the dialog \"%s\"; taking the default",
            *answer, request.message);
  return fallback;
}

void HeadlessBackend::runModalWindow(Window& window, const std::function<bool()>& stopped) {
  std::vector<Button*> buttons = window.visibleButtons();
  // Tested before the queue is read, so a window without buttons uses up no answer.
  if (buttons.empty()) {
    logFormat(LogLevel::Error, "modal window \"%s\" has no button to answer it", window.name());
    return;
  }
  std::vector<ButtonText> texts;
  size_t fallback = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    texts.push_back({buttons[i]->title(), buttons[i]->key()});
    // The first button marked default wins: with buttons 1 and 3 marked, fallback moves from 0 to
    // 1 and stays. With none marked it remains 0.
    if (buttons[i]->isDefault() && !buttons[fallback]->isDefault()) fallback = i;
  }
  size_t chosen = fallback;
  if (auto answer = answers_.next()) {
    if (auto index = buttonForAnswer(texts, *answer)) {
      chosen = *index;
    } else {
      logFormat(LogLevel::Warning, "answer \"%s\" names no button of the window \"%s\"; taking the default",
                *answer, window.name());
    }
  }
  buttons[chosen]->performClick();
  // No loop runs here, so the click itself must end the run; if it has not, that is logged and the
  // call returns anyway.
  if (!stopped()) {
    logFormat(LogLevel::Error, "button \"%s\" of the modal window \"%s\" did not end its run",
              buttons[chosen]->title(), window.name());
  }
}

std::optional<std::string> HeadlessBackend::runOpenPanel(const OpenPanelRequest& request) {
  auto answer = answers_.next();
  if (!answer || *answer == "Cancel") return std::nullopt;
  // A bare name is taken inside the folder the panel starts in.
  std::string logical =
      standardizePath(answer->starts_with("/") ? *answer : appendPathComponent(request.directory, *answer));
  // The choice is tested by its real path, but the caller receives the logical one.
  if (!openPanelAccepts(request, realPath(logical))) {
    logFormat(LogLevel::Warning, "answer \"%s\" is not a choice the open panel offers; cancelled", *answer);
    return std::nullopt;
  }
  return logical;
}

}  // namespace platform::ui
