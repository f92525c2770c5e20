// The window that shows what a failed command wrote ("OutputErrorWindow"): a
// title, a message and the command's error output in a scrolling text view,
// closed with OK. One shared instance, loaded (and centred) at first use.
//
// Threads: main thread only; the worker reaches it through the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace ostrand {

class OutputErrorWinCtrl {
 public:
  static OutputErrorWinCtrl& sharedOutputErrorWinCtrl();
  OutputErrorWinCtrl();
  ~OutputErrorWinCtrl();
  OutputErrorWinCtrl(const OutputErrorWinCtrl&) = delete;
  OutputErrorWinCtrl& operator=(const OutputErrorWinCtrl&) = delete;

  void setMessage(const std::string& text);
  void setOutputText(const std::string& text);
  void OKButtonAction();
  // Shows the window modally until OK.
  int runModal();

  platform::ui::Window& window() { return window_; }
  platform::ui::TextField* _errTitleTxtField = nullptr;
  platform::ui::TextField* _errTxtView = nullptr;
  platform::ui::TextField* _messageTxtField = nullptr;
  platform::ui::Button* _OKButton = nullptr;

 private:
  platform::ui::Window window_{"OutputErrorWindow", "Ostrand"};
  platform::ui::TextField title_{platform::ui::TextField::Kind::Label};
  platform::ui::TextField message_{platform::ui::TextField::Kind::Label};
  platform::ui::TextField output_{platform::ui::TextField::Kind::ScrollingText};
  platform::ui::Button ok_;
};

}  // namespace ostrand
