// The scripted back end for tests and unattended runs: nothing is shown; a
// modal alert takes the next answer of its list (a button's title or its
// string-table key; the default button when the list is used up or the answer
// names no button), an open panel takes the next answer as a logical path
// ("Cancel" or an unusable path cancels it). The main loop is the main
// RunLoop itself.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/headless/Answers.h"

namespace platform::ui {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {}

  std::string_view name() const override { return "headless"; }
  void runMainLoop(const std::function<bool()>& done) override;
  size_t runAlert(const AlertRequest& request) override;
  std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) override;
  // Presses the visible button the next answer names, else the default one.
  void runModalWindow(Window& window, const std::function<bool()>& stopped) override;
  std::optional<std::string> nextUnattendedAnswer() override { return answers_.next(); }

  size_t remainingAnswers() const { return answers_.remaining(); }

 private:
  AnswerQueue answers_;
};

// The index of the button an answer names (title first, then key), or
// nothing.
std::optional<size_t> buttonForAnswer(const std::vector<ButtonText>& buttons, const std::string& answer);

}  // namespace platform::ui
