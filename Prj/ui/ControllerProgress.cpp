// The controller's side of the progress display: the indicator operations
// the install thread asks the main thread for, the run's two timers and the
// watch of the run's state.
#include "Prj/Controller/Controller.h"
#include "Prj/progress/Progress.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/AttributedText.h"
#include "Prj/ui/ProgressTerminal.h"
#include "Prj/ui/ProgressTranscript.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Window.h"

namespace ostrand {

namespace ui = platform::ui;
using platform::RunLoop;

namespace {

// Both run timers use this interval, so the display and the run's state are each looked at ten
// times a second.
constexpr std::chrono::milliseconds kTickInterval{100};

// Answers Progress's questions about the run by passing each one on to the controller. It holds
// only a reference, so the controller must outlive it.
class ControllerRunState : public ProgressRunState {
 public:
  explicit ControllerRunState(Controller& c) : c_(c) {}
  bool canSetProgress() const override { return c_.canSetProgress(); }
  double allValue() const override { return c_.allValue(); }
  double sum() const override { return c_.sum(); }

 private:
  Controller& c_;
};

// Without a time field the text is empty, so the transcript and the terminal can still be written
// when that outlet is not connected.
std::string timeText(const Controller& c) { return c.timeField ? c.timeField->stringValue() : std::string(); }

// The page "1" outlets as the progress tick's display.
class OutletDisplay : public ProgressDisplay {
 public:
  explicit OutletDisplay(Controller& c) : c_(c) {}
  void showItemProgress(double value, const std::string& text) override {
    if (c_.copyIndicator) c_.copyIndicator->setDoubleValue(value);
    if (c_.copyStr) c_.copyStr->setStringValue(text);
    // Written whether or not the outlets exist; the null checks above guard the views alone.
    transcriptIndicator("item", value, timeText(c_));
  }
  void showRunProgress(double value, const std::string& text) override {
    if (c_.progressIndicator) c_.progressIndicator->setDoubleValue(value);
    if (c_.progressStr) c_.progressStr->setStringValue(text);
    transcriptIndicator("run", value, timeText(c_));
    // The run's value alone goes to the terminal, which has one bar and none for the item.
    if (ProgressTerminal* terminal = ProgressTerminal::shared()) terminal->runProgress(value, timeText(c_));
  }
  void showTimeLeft(const std::string& text) override {
    if (c_.timeField) c_.timeField->setStringValue(text);
  }

 private:
  Controller& c_;
};

// Brings one bar, its percent text, the transcript and, for the run's bar, the terminal to the
// same value at once, without waiting for a tick. Which bar it is follows from comparing the
// pointer with progressIndicator, not from the indicator name.
void fill(const Controller& c, const char* indicator, ui::ProgressIndicator* bar, ui::TextField* text,
          double value) {
  if (bar) bar->setDoubleValue(value);
  // A full run has no time left to estimate: a run quicker than the first
  // estimate would still say it is calculating.
  SIResource& res = SIResource::sharedSIResource();
  // Replaces the text only if it is still the "str111" one; an estimate already on show stays.
  // This comes before the transcript and terminal calls because both read the time field again
  // through timeText().
  if (value >= 100 && bar == c.progressIndicator && c.timeField &&
      c.timeField->stringValue() == res.TRMString("str111")) {
    c.timeField->setStringValue(res.TRMString("str112"));
  }
  transcriptIndicator(indicator, value, timeText(c));
  if (text) text->setStringValue(Progress::percentText(value));
  ProgressTerminal* terminal = ProgressTerminal::shared();
  if (terminal && bar == c.progressIndicator) terminal->runProgress(value, timeText(c));
}

}  // namespace

void Controller::initializeAllIndicator() { fill(*this, "run", progressIndicator, progressStr, 0); }

void Controller::initializeItemIndicator(const std::string& itemName) {
  // The stored value goes back to 0 together with the bar, so the two agree when the next item
  // begins.
  Progress::sharedProgress().setItemProgressValue(0);
  fill(*this, "item", copyIndicator, copyStr, 0);
  // The string for "str1" is a format that takes the item's name; the window and the terminal then
  // show the same line.
  const std::string line = platform::format(SIResource::sharedSIResource().TRMString("str1"), itemName);
  setAttributedText(itemField, line);
  if (ProgressTerminal* terminal = ProgressTerminal::shared()) terminal->itemStarted(line);
}

// Tops up an item's bar that stopped short, for example from 97 to 100. A bar already at 100 is
// left alone, so a repeated call writes nothing.
void Controller::correctItemIndicator() {
  if (copyIndicator && copyIndicator->doubleValue() < 100) fill(*this, "item", copyIndicator, copyStr, 100);
}

// The same top-up for the run's bar; through fill() it also settles the time text and the
// terminal's bar.
void Controller::correctAllIndicator() {
  if (progressIndicator && progressIndicator->doubleValue() < 100)
    fill(*this, "run", progressIndicator, progressStr, 100);
}

void Controller::showCalculatingText(const std::string& text) {
  if (calculatingStrField) calculatingStrField->setStringValue(text);
}

void Controller::hideCalculatingSheet() {
  if (calculatingIndicator) calculatingIndicator->stopAnimation();
  // The sheet is ended only while the panel is attached to a parent window, so this may be called
  // when no sheet is up.
  if (calculatingPanel && calculatingPanel->sheetParent() != nullptr) {
    ui::Application::shared().endSheet(*calculatingPanel);
  }
}

// Connects the shared Progress to this controller, then starts the two timers on the main run
// loop. Run state, display and text lookup are set before the timers are added, so the first tick
// finds all three.
void Controller::startRunTimers() {
  Progress& progress = Progress::sharedProgress();
  _progress = &progress;
  progress.setRunState(std::make_shared<ControllerRunState>(*this));
  progress.setDisplay(std::make_shared<OutletDisplay>(*this));
  progress.setTextLookup([](std::string_view key) { return SIResource::sharedSIResource().TRMString(key); });
  // Timers of an earlier run must go before their ids are overwritten below; otherwise they would
  // keep firing with no id left to stop them by.
  invalidateRunTimers();
  RunLoop& loop = RunLoop::main();
  // Event tracking is included so that the ticks go on while the loop is in that mode, not just in
  // the default one.
  const auto modes = {RunLoop::Mode::Default, RunLoop::Mode::EventTracking};
  _progressTimer = loop.addTimer(
      kTickInterval, [&progress] { progress.displayIndividualProgress(); }, modes);
  // The callback holds this, so the timer has to be invalidated before the controller goes away.
  _watchInstallStateTimer = loop.addTimer(
      kTickInterval, [this] { watchInstallState(); }, modes);
}

// Stops both timers and closes the terminal's bar. An id of 0 means no timer, so it can be called
// before the first run and more than once.
void Controller::invalidateRunTimers() {
  // The run's bar ends with the run's timers.
  if (ProgressTerminal* terminal = ProgressTerminal::shared()) terminal->finish();
  RunLoop& loop = RunLoop::main();
  if (_progressTimer != 0) loop.invalidateTimer(_progressTimer);
  if (_watchInstallStateTimer != 0) loop.invalidateTimer(_watchInstallStateTimer);
  _progressTimer = 0;
  _watchInstallStateTimer = 0;
}

void Controller::transcriptRunSizes(const RunSizes& sizes) {
  ui::writeTranscriptLine({{"kind", "sizes"}, {"items", sizes.items}, {"total", sizes.sum}});
}

// Runs on each tick of the watch timer and acts once the session's phase has left Running.
void Controller::watchInstallState() {
  switch (_session.channel().phase()) {
    case RunPhase::Running:
      return;
    case RunPhase::Finished:
      // The timers stop first: the phase stays Finished, and another tick would come back here and
      // show the page again.
      invalidateRunTimers();
      _session.flags().setQuitRefused(false);
      // The finished notification's one observer: the invitation (or result) page.
      if (_observingFinishNotification) invitationPanelShow();
      return;
    case RunPhase::Interrupted:
      actionForInterruptedReason();
      return;
  }
}

}  // namespace ostrand
