/*
 * Turns an alert into a request, has the current application's back end show it and maps the
 * chosen position to the caller's return code. Both public forms end in runAlertRequest, which
 * completes the request, runs it modally and records the answer. It works on its own copy, so a
 * button filled in there does not appear in the Alert it came from.
 */
#include "platform/ui/Alert.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transcript.h"

namespace platform::ui {

void Alert::addButton(std::string title, std::string key) {
  if (request_.buttons.size() >= kMaxAlertButtons) {
    logFormat(LogLevel::Warning, "alert \"%s\": button \"%s\" beyond the third ignored", request_.message,
              title);
    return;
  }
  request_.buttons.push_back({std::move(title), std::move(key)});
}

size_t runAlertRequest(AlertRequest request) {
  if (request.buttons.empty()) request.buttons.push_back({"OK", "OK"});
  // Keeps defaultButton a valid index, because it also stands in for an answer out of range below.
  if (request.defaultButton >= request.buttons.size()) request.defaultButton = 0;
  size_t chosen;
  {
    // The scope ends with the block, so modal mode is left before the transcript line is written.
    RunLoop::ModeScope modal(RunLoop::main(), RunLoop::Mode::Modal);
    chosen = Application::shared().backend().runAlert(request);
  }
  if (chosen >= request.buttons.size()) chosen = request.defaultButton;
  nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
  for (const auto& button : request.buttons) buttons.push_back(button.title);
  writeTranscriptLine({{"kind", "dialog"},
                       {"text", request.message},
                       {"detail", request.informative},
                       {"buttons", buttons},
                       {"answer", request.buttons[chosen].title}});
  return chosen;
}

int Alert::runModal() { return kAlertFirstButtonReturn + static_cast<int>(runAlertRequest(request_)); }

int runAlertPanel(AlertStyle style, const std::string& title, const std::string& message,
                  const ButtonText& default_button, const ButtonText& alternate_button,
                  const ButtonText& other_button) {
  AlertRequest request;
  request.style = style;
  request.message = title;
  request.informative = message;
  // Positions of the buttons that are there, mapped back to the panel codes.
  std::vector<int> codes;
  // Skips untitled buttons and keeps codes in step with request.buttons. With a default and an
  // other button but no alternate, codes is {1, -1}, so position 1 answers kAlertOtherReturn.
  auto add = [&](const ButtonText& button, int code) {
    if (button.title.empty()) return;
    request.buttons.push_back(button);
    codes.push_back(code);
  };
  // OK is put in here rather than left to runAlertRequest, so that codes has an entry for position
  // 0 too.
  add(default_button.title.empty() ? ButtonText{"OK", "OK"} : default_button, kAlertDefaultReturn);
  add(alternate_button, kAlertAlternateReturn);
  add(other_button, kAlertOtherReturn);
  return codes[runAlertRequest(std::move(request))];
}

}  // namespace platform::ui
