/*
 * Keeps the application's state (running, hidden, terminating, open modal runs and sheets) and
 * passes what shows to the back end, with transcript lines along the way. Termination goes from
 * terminate() through the delegate to finishTermination(), directly or later by way of
 * replyToApplicationShouldTerminate(), and ends the open modal runs as well as the main loop.
 * Modal runs form a stack whose last entry is the innermost; the loops watch flags kept here, so a
 * stop sets the flag first and then wakes the back end.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// The newest application; each one remembers its predecessor in previous_, and its destructor puts
// that back if it is still the current one.
Application* g_current = nullptr;

}  // namespace

Application::Application(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), main_menu_(Menu::standardApplicationMenu(program_invocation_short_name)) {
  assert(backend_);
  previous_ = g_current;
  g_current = this;
}

Application::~Application() {
  if (g_current == this) g_current = previous_;
}

Application* Application::current() { return g_current; }

Application& Application::shared() {
  // The constructor below sets g_current, so once the fallback exists, later calls return here.
  if (g_current != nullptr) return *g_current;
  // Kept until the process ends, like the original's NSApp.
  static Application* fallback = new Application(makeBackend());  // NOLINT(cppcoreguidelines-owning-memory)
  return *fallback;
}

int Application::run() {
  if (!terminated_) {
    running_ = true;
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
    // A terminate() accepted in applicationDidFinishLaunching comes before this loop starts, too
    // early for its stopMainLoop() to end it; the predicate then already holds.
    backend_->runMainLoop([this] { return terminated_; });
    running_ = false;
  }
  return exit_status_;
}

bool Application::terminate(int status) {
  if (terminated_) return true;
  // While a Later answer is open, the delegate is not asked again and the status of this new call
  // is dropped.
  if (termination_pending_) return false;
  TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate(*this) : TerminateReply::Now;
  if (reply == TerminateReply::Cancel) return false;
  // Stored before the reply is acted on, since after Later it is finishTermination() that picks it
  // up, in another call.
  pending_status_ = status;
  if (reply == TerminateReply::Later) {
    termination_pending_ = true;
    return false;
  }
  finishTermination();
  return true;
}

void Application::replyToApplicationShouldTerminate(bool should_terminate) {
  // A reply counts only once applicationShouldTerminate has returned Later; one given from inside
  // that call finds nothing pending and is ignored.
  if (!termination_pending_) return;
  termination_pending_ = false;
  if (should_terminate) finishTermination();
}

void Application::finishTermination() {
  // Called before terminated_ is set, so the delegate still sees isTerminated() false and the old
  // exit status.
  if (delegate_) delegate_->applicationWillTerminate(*this);
  terminated_ = true;
  exit_status_ = pending_status_;
  writeTranscriptLine({{"kind", "exit"}, {"status", exit_status_}});
  // Modal runs open now end with the application, as aborted ones.
  for (ModalRun* run : modal_runs_) {
    // Outer runs are marked too, not just the innermost, so that each nested loop finds its own
    // flag set as the stack unwinds. Their code stays kModalResponseAbort unless a stop came
    // first.
    if (!run->stopped) {
      run->stopped = true;
      backend_->stopModalWindow();
    }
  }
  backend_->stopMainLoop();
}

void Application::updateMenus() {
  main_menu_.update(
      [this](const MenuItem& item) { return delegate_ == nullptr || delegate_->validateMenuItem(item); });
}

void Application::activateIgnoringOtherApps(bool ignore_others) {
  if (hidden_) unhide();
  writeTranscriptLine({{"kind", "activate"}, {"ignoringOtherApps", ignore_others}});
  backend_->activate();
}

void Application::hide() {
  if (hidden_) return;
  // Set before the delegate is told, so a hide() from its callback returns at once.
  hidden_ = true;
  backend_->setHidden(true);
  writeTranscriptLine({{"kind", "hide"}});
  if (delegate_) delegate_->applicationDidHide(*this);
}

void Application::unhide() {
  if (!hidden_) return;
  hidden_ = false;
  backend_->setHidden(false);
  writeTranscriptLine({{"kind", "unhide"}});
  if (delegate_) delegate_->applicationDidUnhide(*this);
}

int Application::requestUserAttention(AttentionRequest type) {
  bool critical = type == AttentionRequest::Critical;
  writeTranscriptLine({{"kind", "attention"}, {"request", critical ? "critical" : "informational"}});
  backend_->requestAttention(critical);
  return ++next_attention_;
}

int Application::runModalForWindow(Window& window) {
  // Lives on this stack frame while modal_runs_ holds its address, so it has to be erased from
  // there before the return. Without a stop code or a click it answers kModalResponseAbort and an
  // empty title.
  ModalRun run{&window, false, kModalResponseAbort, {}};
  modal_runs_.push_back(&run);
  window.orderFront();
  // Texts and titles are collected before the run, so the transcript shows the window as it
  // opened, whatever its actions change later.
  std::vector<std::string> texts = window.visibleTexts();
  nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
  for (Button* button : window.visibleButtons()) buttons.push_back(button->title());
  {
    RunLoop::ModeScope modal(RunLoop::main(), RunLoop::Mode::Modal);
    backend_->runModalWindow(window, [&run] { return run.stopped; });
  }
  modal_runs_.erase(std::remove(modal_runs_.begin(), modal_runs_.end(), &run), modal_runs_.end());
  std::string detail;
  // The first text is the message and the rest the detail: texts A, B, C give "A" and "B\nC".
  for (size_t i = 1; i < texts.size(); ++i) detail += (i > 1 ? "\n" : "") + texts[i];
  writeTranscriptLine({{"kind", "dialog"},
                       {"window", window.name()},
                       {"text", texts.empty() ? std::string() : texts.front()},
                       {"detail", detail},
                       {"buttons", buttons},
                       {"answer", run.answer}});
  return run.code;
}

bool Application::isRunningModal(const Window& window) const {
  return std::any_of(modal_runs_.begin(), modal_runs_.end(),
                     [&window](const ModalRun* run) { return run->window == &window && !run->stopped; });
}

// Must come before the button's action stops the run, as a stopped run keeps the answer it has. Of
// several clicks in one run the last counts.
void Application::noteModalClick(Window& window, const std::string& title) {
  for (ModalRun* run : modal_runs_) {
    if (run->window == &window && !run->stopped) run->answer = title;
  }
}

void Application::stopModalWithCode(int code) {
  if (modal_runs_.empty()) return;
  // Only the innermost run can be stopped, and its first code stands: a second stop before the
  // loop has unwound does not reach the run outside it.
  ModalRun* run = modal_runs_.back();
  if (run->stopped) return;
  run->stopped = true;
  run->code = code;
  backend_->stopModalWindow();
}

void Application::beginSheet(Window& sheet, Window& parent, std::function<void(int)> did_end) {
  // If the sheet is already up, its earlier did_end runs here with kModalResponseAbort, before the
  // new entry is added.
  endSheet(sheet, kModalResponseAbort);  // a sheet is attached to one window at a time
  sheets_.push_back({&sheet, std::move(did_end)});
  sheet.setSheetParent(&parent);
  sheet.orderFront();
}

void Application::endSheet(Window& sheet, int code) {
  auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.window == &sheet; });
  if (it == sheets_.end()) return;
  // Moved out and the entry erased before the call, so did_end may itself begin or end sheets
  // while sheets_ is consistent. A second endSheet finds no entry and does not call it again.
  auto did_end = std::move(it->didEnd);
  sheets_.erase(it);
  sheet.setSheetParent(nullptr);
  if (did_end) did_end(code);
}

int applicationMain(int /*argc*/, char** /*argv*/, const std::function<void(Application&)>& setUp) {
  Application app(makeBackend());
  // The application is already current here, so setUp can use shared(); a terminate() accepted in
  // it makes run() return at once.
  setUp(app);
  return app.run();
}

}  // namespace platform::ui
