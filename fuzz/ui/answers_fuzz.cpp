// The answers list of an unattended run comes from the environment or a file:
// any text must parse or fail cleanly, and every parsed answer must pick a
// button or the default.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ui/headless/Answers.h"
#include "platform/ui/headless/HeadlessBackend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto answers = platform::ui::parseAnswers(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answers) return 0;
  const std::vector<platform::ui::ButtonText> buttons = {{"OK", "DIALOG_OK"}, {"Choose", "DIALOG_Alt"}};
  for (const auto& answer : *answers) {
    auto index = platform::ui::buttonForAnswer(buttons, answer);
    if (index && *index >= buttons.size()) __builtin_trap();
  }
  return 0;
}
