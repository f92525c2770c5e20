// A window: a name (the window description it comes from, used in the
// transcript), a title, and whether it is on screen. The toolkit's own window
// is the peer the application's back end makes on first use; a back end
// without one (headless) keeps only this state.
//
// Visibility changes are written to the transcript as
// {"kind":"window","name":…,"visible":…}.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class Menu;
class MenuItem;

class Window {
 public:
  explicit Window(std::string name, std::string title = {});
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }

  bool isVisible() const { return visible_; }
  void orderFront();
  void makeKeyAndOrderFront() { orderFront(); }
  void orderOut();
  void center();
  // The window's frame as the original gives it: in points, its origin the
  // bottom-left corner measured from the bottom-left of the screen, y
  // upwards. A back end without windows keeps the frame it was given.
  Rect frame();
  // Moves the window so that its frame's origin is the one given (its size
  // stays what its content needs).
  void setFrame(const Rect& frame);
  // For windows whose views have frames: the size of the content area.
  void setContentSize(double width, double height);
  // The application menu shown with the window (owned by the caller):
  // willOpen runs each time the menu opens (to validate its items), choose
  // when the user picks an item.
  using MenuWillOpen = std::function<void()>;
  using MenuChoose = std::function<void(MenuItem&)>;
  void setMenu(Menu* menu, MenuWillOpen willOpen, MenuChoose choose);

  // The user asks to close the window (the title bar's close control, the
  // window manager's close key). A close handler decides when there is one
  // (the original's windowShouldClose:; true orders the window out).
  // Without one, a window running modally is a dialog, and every dialog
  // ends with a button: the close counts as a press of its cancel-like
  // button (cancelButton()), and is refused when it has none. A sheet ends
  // with its parent's work and refuses too; any other window is ordered out.
  using CloseHandler = std::function<bool()>;
  void setCloseHandler(CloseHandler handler) { close_handler_ = std::move(handler); }
  void performClose();
  // The visible, enabled button a close stands for: the one titled (or
  // keyed) Cancel, else No, else the only one.
  Button* cancelButton();

  // The view that holds the window's controls.
  View& contentView() { return content_; }

  // While the window is a sheet: the window it is attached to.
  Window* sheetParent() const { return sheet_parent_; }

  // The button an unattended modal run presses by default: the one marked
  // default, else the first visible one; and every visible, enabled button.
  std::vector<Button*> visibleButtons();
  // The texts a user reads in the window (visible text fields, in order).
  std::vector<std::string> visibleTexts();

  // The back end's window; nullptr when the back end shows none.
  WindowPeer* peer();

 private:
  friend class Application;
  void setVisible(bool visible);
  void setSheetParent(Window* parent);

  std::string name_;
  std::string title_;
  View content_;
  Window* sheet_parent_ = nullptr;
  bool visible_ = false;
  double content_width_ = 0;
  double content_height_ = 0;
  Rect frame_;
  Menu* menu_ = nullptr;
  MenuWillOpen menu_will_open_;
  MenuChoose menu_choose_;
  CloseHandler close_handler_;
  bool peer_made_ = false;
  std::unique_ptr<WindowPeer> peer_;
};

}  // namespace platform::ui
