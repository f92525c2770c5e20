// The seam between the toolkit-neutral classes (Application, Alert,
// OpenPanel, Window) and a toolkit. The classes keep the state and write the
// transcript; a back end only shows things and answers what the user chose.
//
// Back ends: "headless" (answers from OSTRAND_ANSWERS, nothing on screen) and
// "qt" (Qt 6 Widgets, in its own library so that the core never links Qt).
// The setting OSTRAND_UI picks one; unset, qt when a display is there.
//
// Growing the toolkit: a new kind of control gets a peer interface here with
// a make...Peer() factory whose default returns nullptr, so a back end that
// has nothing to show for it (headless) needs no change.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class Window;
class View;
class TextField;
class Button;
class ProgressIndicator;
class ImageView;
class TabView;
class TableView;
class CustomView;
class CustomViewPeer;
class Menu;
class MenuItem;

enum class AlertStyle { Warning, Informational, Critical };

struct ButtonText {
  std::string title;  // what the button shows
  std::string key;    // its string-table key, when it has one
};

// The button that closing a dialog stands for: the one titled or keyed
// "Cancel", else "No" (any case), else the only button; none otherwise.
std::optional<size_t> cancelLikeButton(const std::vector<ButtonText>& buttons);

struct AlertRequest {
  AlertStyle style = AlertStyle::Warning;
  std::string message;              // the bold message text
  std::string informative;          // the smaller text below it
  std::vector<ButtonText> buttons;  // in the original's order, first is the default
  size_t defaultButton = 0;
};

struct OpenPanelRequest {
  std::string title;
  std::string directory;                  // logical path to start in
  std::vector<std::string> allowedTypes;  // extensions without the dot; "app" for applications
  bool canChooseDirectories = false;
};

// What a back end shows for one view. A peer is made the first time its
// view is reached from a window's peer, and is then given the view's whole
// state; afterwards the view forwards each change. A peer that the user can
// change (a typed text, a clicked button, a chosen tab) tells its view.
// A view's place in its superview, in points from the top-left corner, as a
// window description fixes it. Views without one are laid out top to bottom.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  virtual void setHidden(bool /*hidden*/) {}
  virtual void setEnabled(bool /*enabled*/) {}
  virtual void addSubview(ViewPeer& /*child*/) {}
  virtual void setFrame(const Rect& /*frame*/) {}
  // The height the view's text needs at this width, wrapped at word
  // boundaries; 0 when the back end does not measure (nothing on screen).
  virtual double fittingHeight(double /*width*/) { return 0; }
};

class TextFieldPeer : public ViewPeer {
 public:
  virtual void setText(const std::string& text) = 0;
  // A font by family name and point size (the original's attributed text).
  virtual void setFont(const std::string& /*family*/, double /*points*/) {}
};

class ButtonPeer : public ViewPeer {
 public:
  virtual void setTitle(const std::string& title) = 0;
  virtual void setOn(bool /*on*/) {}
};

class ProgressPeer : public ViewPeer {
 public:
  virtual void setRange(double min, double max) = 0;
  virtual void setValue(double value) = 0;
  virtual void setIndeterminate(bool /*indeterminate*/) {}
  virtual void setAnimating(bool /*animating*/) {}
};

class ImagePeer : public ViewPeer {
 public:
  virtual void setImagePath(const std::string& real_path) = 0;
};

class TabViewPeer : public ViewPeer {
 public:
  virtual void addPage(const std::string& identifier, const std::string& label, ViewPeer& content) = 0;
  virtual void selectPage(const std::string& identifier) = 0;
};

class TableViewPeer : public ViewPeer {
 public:
  // Asks the table's data source again for every row.
  virtual void reload() = 0;
};

// What a back end shows for one Window.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual void center() {}
  virtual void setContent(ViewPeer& /*content*/) {}
  // The window becomes a sheet of parent's window (nullptr: a window again).
  virtual void setSheetParent(WindowPeer* /*parent*/) {}
  // The size of the content area, when the window's views have frames.
  virtual void setContentSize(double /*width*/, double /*height*/) {}
  // The window's frame on its screen, in the original's coordinates: the
  // origin is the frame's bottom-left corner, measured from the bottom-left
  // of the screen, y upwards. Nothing when the toolkit places the window
  // itself.
  virtual std::optional<Rect> frame() { return std::nullopt; }
  virtual void setFrameOrigin(double /*x*/, double /*y*/) {}
  // The application menu, shown with this window (the menu outlives it):
  // willOpen before it opens, choose for the item picked.
  virtual void setMenu(Menu& /*menu*/, std::function<void()> /*willOpen*/,
                       std::function<void(MenuItem&)> /*choose*/) {}
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;

  // Runs the main loop (and so the main RunLoop) until done() holds; the
  // application calls stopMainLoop() when it terminates.
  virtual void runMainLoop(const std::function<bool()>& done) = 0;
  virtual void stopMainLoop() {}

  // Modal; the index of the chosen button.
  virtual size_t runAlert(const AlertRequest& request) = 0;
  // Modal; the chosen logical path, or nothing when the user cancelled.
  virtual std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) = 0;

  virtual void requestAttention(bool /*critical*/) {}
  virtual void activate() {}
  virtual void setHidden(bool /*hidden*/) {}

  // Runs a window modally until stopped() holds. The application's
  // stopModal calls stopModalWindow() so a nested toolkit loop can end.
  // headless: the default presses the button the next answer names (see
  // HeadlessBackend); a toolkit lets the user press one.
  virtual void runModalWindow(Window& window, const std::function<bool()>& stopped) = 0;
  virtual void stopModalWindow() {}
  // The next answer of an unattended run, for a page that waits for a choice
  // (not a modal dialog); nothing on a toolkit, where the user chooses.
  virtual std::optional<std::string> nextUnattendedAnswer() { return std::nullopt; }

  virtual std::unique_ptr<WindowPeer> makeWindowPeer(Window& /*window*/) { return nullptr; }
  virtual std::unique_ptr<ViewPeer> makeViewPeer(View& /*view*/) { return nullptr; }
  virtual std::unique_ptr<TextFieldPeer> makeTextFieldPeer(TextField& /*field*/) { return nullptr; }
  virtual std::unique_ptr<ButtonPeer> makeButtonPeer(Button& /*button*/) { return nullptr; }
  virtual std::unique_ptr<ProgressPeer> makeProgressPeer(ProgressIndicator& /*indicator*/) { return nullptr; }
  virtual std::unique_ptr<ImagePeer> makeImagePeer(ImageView& /*view*/) { return nullptr; }
  virtual std::unique_ptr<TabViewPeer> makeTabViewPeer(TabView& /*view*/) { return nullptr; }
  virtual std::unique_ptr<TableViewPeer> makeTableViewPeer(TableView& /*view*/) { return nullptr; }
  virtual std::unique_ptr<CustomViewPeer> makeCustomViewPeer(CustomView& /*view*/);
};

// "qt" or "headless": OSTRAND_UI when it names one, else qt when DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM is set, else headless. The pure form is
// for tests.
std::string backendName();
std::string backendNameFor(std::optional<std::string> ui_setting, bool has_display);

// Programs that can show real windows register the Qt back end's factory
// (platform/ui/qt/QtBackend.h) before the application starts.
using BackendFactory = std::function<std::unique_ptr<Backend>()>;
void registerBackend(std::string name, BackendFactory factory);
// The back end backendName() asks for; headless when that one is not
// registered (a program without Qt), with a note in the log.
std::unique_ptr<Backend> makeBackend();

}  // namespace platform::ui
