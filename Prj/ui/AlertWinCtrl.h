// The installer's own alert window ("alertWindow"): the application image, a
// message and up to two buttons. The default button ends the modal run with
// 132, the alternate one with 133; both order the window out first. One
// shared instance, loaded (and centred) at first use.
//
// Threads: main thread only; the worker reaches it through the main thread.
#pragma once

#include <memory>
#include <string>

#include "Prj/engine/RunCodes.h"

namespace platform::ui {
class Window;
class ImageView;
class Button;
class TextField;
}  // namespace platform::ui

namespace ostrand {

class AlertWinCtrl {
 public:
  static AlertWinCtrl& sharedAlertWinCtrl();
  AlertWinCtrl();
  ~AlertWinCtrl();

  void setAlertMessage(const std::string& text);
  // key: the title's string-table key, so an unattended answer can name it.
  void setTitleDefaultButton(const std::string& title, const std::string& key = {});
  void setTitleAlternateButton(const std::string& title, const std::string& key = {});
  // true shows the alternate button, false hides it.
  void setHiddenAlternateButton(bool visible);
  // For systems whose buttons cannot be hidden: a button of size zero. Ours
  // can, so this hides it.
  void setHiddenAlternateButton_Jaguar();
  void defaultButtonAction();
  void alternateButtonAction();

  // Runs the window modally; 132 or 133.
  int runModal();

  platform::ui::Window& window() { return *window_; }
  platform::ui::ImageView* iconView = nullptr;
  platform::ui::Button* defaultButton = nullptr;
  platform::ui::Button* alternateButton = nullptr;
  platform::ui::TextField* strField = nullptr;

 private:
  struct Views;
  std::unique_ptr<Views> views_;
  std::unique_ptr<platform::ui::Window> window_;
};

}  // namespace ostrand
