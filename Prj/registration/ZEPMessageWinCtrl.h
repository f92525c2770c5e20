// The message window of the no choice ("ZEPMessageWindow"): a text and an OK
// button that ends the window's modal run. Made for one showing and let go
// after it.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace ostrand {

class ZEPMessageWinCtrl {
 public:
  // init: loads the window description, then awakeFromNib.
  ZEPMessageWinCtrl();
  void awakeFromNib();
  void setZepMessage(const std::string& message);
  void okButtonAction();
  // Shows the window modally until OK is pressed.
  int runModal();

  platform::ui::Window& window() { return window_; }
  platform::ui::Button* okButton = nullptr;
  platform::ui::TextField* strField = nullptr;

 private:
  platform::ui::Window window_{"ZEPMessageWindow", "Ostrand"};
  platform::ui::TextField message_;
  platform::ui::Button ok_;
};

}  // namespace ostrand
