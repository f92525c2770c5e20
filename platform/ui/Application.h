// The application object (the original's NSApp): runs the main loop, asks its
// delegate before it terminates, brings itself to the front, hides, and asks
// for the user's attention. All of it belongs to the main thread.
//
// terminate() does not end the process: once the delegate agrees, the main
// loop stops and run() (or applicationMain) returns the exit status, so the
// caller's destructors still run. Code after a terminate() call should simply
// return.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

class Application;
class Window;

// The original's NSModalResponseStop / Abort, for modal runs ended by
// stopModal() and abortModal() (or never ended by their window).
inline constexpr int kModalResponseStop = -1000;
inline constexpr int kModalResponseAbort = -1001;

// The original's NSApplicationTerminateReply.
enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

// The original's NSRequestUserAttentionType.
enum class AttentionRequest { Critical = 0, Informational = 10 };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(Application&) {}
  virtual TerminateReply applicationShouldTerminate(Application&) { return TerminateReply::Now; }
  virtual void applicationWillTerminate(Application&) {}
  virtual void applicationDidHide(Application&) {}
  virtual void applicationDidUnhide(Application&) {}
  // Whether a menu item is enabled now; asked by Application::updateMenus.
  virtual bool validateMenuItem(const MenuItem&) { return true; }
};

class Application {
 public:
  // The application of this process while it exists. Without one, shared()
  // makes a process-wide one on the back end the settings choose.
  explicit Application(std::unique_ptr<Backend> backend);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  static Application& shared();
  // The application of this process, or nullptr while there is none (shared()
  // would make one).
  static Application* current();

  Backend& backend() { return *backend_; }
  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
  ApplicationDelegate* delegate() const { return delegate_; }

  // Runs the main loop until the application terminates; the exit status.
  // Returns at once when terminate() was accepted before.
  int run();
  bool isRunning() const { return running_; }

  // Asks the delegate; when it agrees, stops the main loop with this exit
  // status and writes {"kind":"exit"} to the transcript. Answers whether the
  // application is terminating now (false: refused, or decided later).
  bool terminate(int status = 0);
  // For a delegate that answered Later.
  void replyToApplicationShouldTerminate(bool should_terminate);
  bool isTerminated() const { return terminated_; }
  int exitStatus() const { return exit_status_; }

  // The main menu (the standard application menu until replaced) and its
  // validation by the delegate, as the original does before showing it.
  Menu& mainMenu() { return main_menu_; }
  void setMainMenu(Menu menu) { main_menu_ = std::move(menu); }
  void updateMenus();

  void activateIgnoringOtherApps(bool ignore_others);
  void hide();
  void unhide();
  bool isHidden() const { return hidden_; }

  // Critical requests keep signalling until the user turns to the
  // application, which ends the request; the number identifies it.
  int requestUserAttention(AttentionRequest type);

  // Shows window and runs it modally (the main RunLoop in its modal mode)
  // until one of its actions calls stopModal...; answers the code given. The
  // window stays on screen: its actions order it out, as on the original.
  // Headless, the next answer names the button to press (title or key),
  // else the window's default button.
  int runModalForWindow(Window& window);
  void stopModal() { stopModalWithCode(kModalResponseStop); }
  void stopModalWithCode(int code);
  void abortModal() { stopModalWithCode(kModalResponseAbort); }
  // Whether window runs modally now (innermost or not).
  bool isRunningModal(const Window& window) const;
  Window* modalWindow() const { return modal_runs_.empty() ? nullptr : modal_runs_.back()->window; }
  // From Button::performClick: the title of the button pressed in the modal
  // window, for the transcript.
  void noteModalClick(Window& window, const std::string& title);

  // A sheet: shown attached to parent until endSheet, which calls did_end
  // with the code (the sheet stays on screen until ordered out).
  void beginSheet(Window& sheet, Window& parent, std::function<void(int)> did_end = {});
  void endSheet(Window& sheet, int code = 0);

 private:
  struct ModalRun {
    Window* window;
    bool stopped = false;
    int code = kModalResponseAbort;
    std::string answer;
  };
  struct Sheet {
    Window* window;
    std::function<void(int)> didEnd;
  };
  void finishTermination();

  std::vector<ModalRun*> modal_runs_;
  std::vector<Sheet> sheets_;

  std::unique_ptr<Backend> backend_;
  Menu main_menu_;
  ApplicationDelegate* delegate_ = nullptr;
  Application* previous_ = nullptr;
  bool running_ = false;
  bool terminated_ = false;
  bool termination_pending_ = false;
  bool hidden_ = false;
  int exit_status_ = 0;
  int pending_status_ = 0;
  int next_attention_ = 0;
};

// The original's NSApplicationMain: makes the application on the chosen back
// end, lets setUp create the application's objects (the delegate, the
// controller; what a main window description would create), runs the main
// loop and returns the exit status for main() to return.
int applicationMain(int argc, char** argv, const std::function<void(Application&)>& setUp);

}  // namespace platform::ui
