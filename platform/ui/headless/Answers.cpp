/*
 * Turns the answers setting into a list and hands out its entries one by one. The text comes from
 * the setting or from a file it names, then goes through parseAnswers; a failure at either step is
 * logged and yields an empty list, which AnswerQueue reports as used up from the start.
 */
#include "platform/ui/headless/Answers.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace platform::ui {

Result<std::vector<std::string>> parseAnswers(std::string_view json) {
  // With exceptions off, malformed text comes back as a discarded value, tested next.
  auto list = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (list.is_discarded())
    return Error{"answers are not valid JSON (" + std::to_string(json.size()) + " bytes)"};
  if (!list.is_array()) return Error{std::string("answers must be a JSON list, found ") + list.type_name()};
  std::vector<std::string> answers;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    if (item.is_string()) {
      answers.push_back(item.get<std::string>());
    } else if (item.is_number() || item.is_boolean()) {
      answers.push_back(item.dump());
    } else {
      // One bad item rejects the whole list: ["OK", null] fails at answer 1, counting from 0.
      return Error{"answer " + std::to_string(i) + " is a " + item.type_name() + ", not a text"};
    }
  }
  return answers;
}

std::vector<std::string> answersFromSettings() {
  auto value = settings().string("OSTRAND_ANSWERS");
  if (!value || value->empty()) return {};
  std::string text = *value;
  // The first non-blank character decides, so a list with leading spaces is still parsed directly.
  // Text that is all blanks skips the file and fails in the parser.
  if (text.find_first_not_of(" \t\r\n") != std::string::npos &&
      text[text.find_first_not_of(" \t\r\n")] != '[') {
    auto file = readTextFile(text, 1u << 20);
    if (!file) {
      logFormat(LogLevel::Error, "OSTRAND_ANSWERS file %s: %s", text, file.error());
      return {};
    }
    text = std::move(*file);
  }
  auto answers = parseAnswers(text);
  if (!answers) {
    logFormat(LogLevel::Error, "OSTRAND_ANSWERS ignored: %s", answers.error());
    return {};
  }
  return std::move(*answers);
}

std::optional<std::string> AnswerQueue::next() {
  if (next_ >= answers_.size()) return std::nullopt;
  return answers_[next_++];
}

}  // namespace platform::ui
