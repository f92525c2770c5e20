// The answers of an unattended run (setting OSTRAND_ANSWERS): a JSON list of
// texts, taken in order by the modal dialogs and panels of the headless back
// end. The setting holds the list itself or, when it does not start with "[",
// the path of a file that holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::ui {

// A list of strings; numbers and booleans are taken as their JSON text so a
// hand-written list with 1 or true still works. Anything else is an error
// naming what was found where.
Result<std::vector<std::string>> parseAnswers(std::string_view json);

// The setting's list: empty when unset; a bad list is logged and ignored, so
// every dialog falls back on its default button instead of half a script.
std::vector<std::string> answersFromSettings();

class AnswerQueue {
 public:
  AnswerQueue() = default;
  explicit AnswerQueue(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  // The next answer, or nothing when the list is used up.
  std::optional<std::string> next();
  size_t remaining() const { return answers_.size() - next_; }

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

}  // namespace platform::ui
