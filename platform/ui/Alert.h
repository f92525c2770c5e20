// Modal alerts as the original has them, in both of its forms:
//  - Alert (NSAlert): message text, informative text, a style and up to three
//    buttons added in order, the first being the default; runModal() answers
//    kAlertFirstButtonReturn + the button's position.
//  - runAlertPanel (NSRunAlertPanel and its critical and informational
//    variants): a title, a message and default / alternate / other buttons;
//    answers kAlertDefaultReturn, kAlertAlternateReturn or kAlertOtherReturn.
// Each button may carry its string-table key, so an unattended run can name
// the button by key whatever language its texts are in.
//
// Every alert is written to the transcript as
// {"kind":"dialog","text":…,"detail":…,"buttons":[…],"answer":…}, and runs
// the main RunLoop's modal mode while it is open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {

inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;
inline constexpr int kAlertThirdButtonReturn = 1002;

inline constexpr int kAlertDefaultReturn = 1;
inline constexpr int kAlertAlternateReturn = 0;
inline constexpr int kAlertOtherReturn = -1;

inline constexpr size_t kMaxAlertButtons = 3;

class Alert {
 public:
  void setMessageText(std::string text) { request_.message = std::move(text); }
  void setInformativeText(std::string text) { request_.informative = std::move(text); }
  void setAlertStyle(AlertStyle style) { request_.style = style; }
  // At most three; further buttons are ignored (and logged). An alert
  // without buttons gets one "OK", as the original's does.
  void addButton(std::string title, std::string key = {});
  const AlertRequest& request() const { return request_; }

  int runModal();

 private:
  AlertRequest request_;
};

// The older panel form; an empty alternate or other title means no such
// button.
int runAlertPanel(AlertStyle style, const std::string& title, const std::string& message,
                  const ButtonText& default_button, const ButtonText& alternate_button = {},
                  const ButtonText& other_button = {});

// The chosen button's position for an alert request, through the current
// application's back end, with the transcript line written; for callers that
// build their own request (window controllers with their own return codes).
size_t runAlertRequest(AlertRequest request);

}  // namespace platform::ui
