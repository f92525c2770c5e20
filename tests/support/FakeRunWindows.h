// The windows of a run without any window: a RunWindows that records what
// the run asks of the main thread and answers the run's questions through
// its session's channel from a script, the way the Controller's dialogs do
// (a question that lets the run go on resumes it before the answer; one that
// stops it only answers). Header only: the programs that use it link the
// engine, test_support does not.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "Prj/engine/RunSession.h"
#include "Prj/engine/RunWindows.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

class FakeRunWindows : public ostrand::RunWindows {
 public:
  using Answer = ostrand::Answer;
  using Reason = ostrand::Reason;

  explicit FakeRunWindows(ostrand::RunSession& session) : session_(session) {}
  ~FakeRunWindows() { invalidateRunTimers(); }

  // The answers to the run's questions, in order; a question past the end
  // of the script is answered Second (Cancel).
  std::deque<Answer> answers;
  // Every call the run made, in order ("item Vistaro", "ask FirstDisc ...").
  std::vector<std::string> calls;
  // The reasons the watch handled, in order.
  std::vector<Reason> reasons;

  // Whether the run has ended: its finished phase was seen, or it asked for
  // the cancelled end.
  bool ended() const { return finished_ || cancelled_; }
  bool cancelled() const { return cancelled_; }

  // Starts the run's timers and the session's install thread, runs the main
  // loop until the run has ended, and joins the thread.
  bool runToTheEnd(ostrand::SystemServices& services, ostrand::ItemOperations& operations,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    startRunTimers();
    if (!session_.startInstall(*this, services, operations)) return false;
    bool ended = platform::RunLoop::main().runUntil([this] { return this->ended(); }, timeout);
    session_.join();
    invalidateRunTimers();
    return ended;
  }

  // --- RunWindows ---
  void initializeAllIndicator() override { calls.push_back("run indicator"); }
  void initializeItemIndicator(const std::string& itemName) override { calls.push_back("item " + itemName); }
  void correctItemIndicator() override { calls.push_back("item full"); }
  void correctAllIndicator() override { calls.push_back("run full"); }
  void hideCalculatingSheet() override { calls.push_back("sizes known"); }
  void showCalculatingText(const std::string& text) override { calls.push_back("calculating: " + text); }
  void startRunTimers() override {
    invalidateRunTimers();
    timer_ = platform::RunLoop::main().addTimer(std::chrono::milliseconds(5), [this] { watchInstallState(); },
                                                {platform::RunLoop::Mode::Default});
  }
  void watchInstallState() override {
    ostrand::RunChannel& channel = session_.channel();
    switch (channel.phase()) {
      case ostrand::RunPhase::Running:
        return;
      case ostrand::RunPhase::Finished:
        invalidateRunTimers();
        finished_ = true;
        calls.push_back("finished");
        return;
      case ostrand::RunPhase::Interrupted:
        handle(channel.reason());
        return;
    }
  }
  bool runTimersActive() const override { return timer_ != 0; }
  void setProgreeeStopButtonEnabled(bool enabled) override {
    session_.flags().setStopButtonEnabled(enabled);
    calls.push_back(enabled ? "stop enabled" : "stop disabled");
  }
  void showOutputError(const platform::PlistValue& info) override {
    calls.push_back("output " + info.stringFor("message"));
  }
  void errorDialogShow(const std::string& message) override { calls.push_back("error " + message); }
  void doInstallCancel() override {
    cancelled_ = true;
    calls.push_back("cancelled");
  }
  void hideApplication() override { calls.push_back("hide"); }
  void activateApplication() override { calls.push_back("activate"); }
  void transcriptRunSizes(const ostrand::RunSizes&) override {}
  void notified(const std::string& name, const platform::PlistValue&) override {
    calls.push_back("notified " + name);
  }

 private:
  Answer next() {
    if (answers.empty()) return Answer::Second;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  void stop(Answer answer) {
    invalidateRunTimers();
    if (answer != Answer::Pending) session_.channel().answer(answer);
  }
  void goOn(Answer answer) {
    session_.channel().resume();
    session_.channel().answer(answer);
  }
  void handle(Reason reason) {
    ostrand::RunChannel& channel = session_.channel();
    reasons.push_back(reason);
    const ostrand::InterruptionTexts& texts = channel.texts();
    switch (reason) {
      case Reason::None:
        return;
      case Reason::StopPressed: {
        Answer a = next();
        calls.push_back("ask StopPressed");
        a == Answer::Second ? goOn(a) : stop(a);
        return;
      }
      case Reason::AppRunning: {
        Answer a = next();
        calls.push_back("ask AppRunning " + texts.runningApp);
        a == Answer::First ? goOn(a) : stop(a);
        return;
      }
      case Reason::DeleteFile:
        calls.push_back("ask DeleteFile " + texts.deleteFileMessage);
        goOn(next());
        return;
      case Reason::FirstDisc:
      case Reason::WrongDisc: {
        Answer a = next();
        calls.push_back(std::string("ask ") + (reason == Reason::FirstDisc ? "FirstDisc " : "WrongDisc ") +
                        texts.discName + " / " + texts.localizedItemName);
        a == Answer::First ? goOn(a) : stop(a);
        return;
      }
      case Reason::NoSpace:
      case Reason::RightsRefused:
        calls.push_back(std::string("shown ") + (reason == Reason::NoSpace ? "NoSpace" : "RightsRefused"));
        stop(Answer::First);
        return;
      case Reason::ErrorNumber:
        calls.push_back("shown error " + std::to_string(ostrand::number(channel.error())));
        stop(Answer::First);
        return;
      case Reason::InstallerFailed:
      case Reason::LockNotFixed:
      case Reason::ArchiveFailed:
        stop(Answer::Pending);
        return;
      case Reason::NoRun:
        invalidateRunTimers();
        return;
    }
  }
  void invalidateRunTimers() {
    if (timer_ != 0) platform::RunLoop::main().invalidateTimer(timer_);
    timer_ = 0;
  }

  ostrand::RunSession& session_;
  platform::RunLoop::TimerId timer_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
};

}  // namespace testsupport
