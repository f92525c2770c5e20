// One install run as the engine owns it: the parameters fixed before it
// starts, the channel between the install thread and the main thread, the
// signals the windows read, the results, and the install (or pre-install)
// thread itself. The Controller owns one session; the run (InstallRun) and
// the records get it by reference.
//
// Threads. The parameters are written by the main thread before a thread
// starts and only read while it runs. The results are the worker's while it
// runs; the main thread reads them once the run has ended (or before it
// starts, when a run that never starts fills in its table). Everything two
// threads touch while a run lasts is a private member of RunChannel or
// RunSignals below, whose methods state the ordering; no caller loads or
// stores an atomic of the run itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Prj/engine/RunCodes.h"
#include "Prj/engine/RunSizes.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

class RunWindows;
class SystemServices;
class ItemOperations;

// What the install thread reads of its task. The names are the ones the
// install parameters have always had.
struct RunParameters {
  std::string _langCode;
  std::string _xmlPath;
  std::string _rootFolderPath;
  int _ZEP_INSTALL = 0;
  std::string _areaName;
  bool _isAUSupportRegion = false;
  // The mode the process was started in, and the pre-install run while it
  // lasts (its record errors are not shown).
  bool _isComponentMode = false;
  bool _isACCInstall = false;
  // The run's sizes: the total and one size per item. Tests may replace it.
  std::function<RunSizes(const platform::PlistValue::Array& items)> _calcSumSize;
};

// The texts the dialog of a reason shows, handed over with the reason.
struct InterruptionTexts {
  std::string runningApp;
  std::string deleteFileMessage;
  std::string discName;
  std::string localizedItemName;
};

// The interruption protocol. The install thread publishes a reason (with
// its texts) and, for a question, waits for the answer; at the end it
// publishes that it has finished. The main thread polls phase(), handles
// the reason and answers, resuming the run or letting it stop.
//
// The ordering, once: interrupt() writes the texts, clears the answer and
// stores the reason, then stores the phase Interrupted with release; phase()
// loads it with acquire, so a main thread that sees Interrupted sees the
// reason and the texts of that interruption. answer() stores with release
// and the install thread's wait loads with acquire. The error and the
// reason may also be noted without publishing them (a failed step leaves
// them for the end of the run); those stores are sequentially consistent.
class RunChannel {
 public:
  // --- The install thread ---
  void interrupt(Reason reason, InterruptionTexts texts = {});
  // Publishes the reason and waits for the answer; Second once the main
  // thread can no longer answer (mainGone says so).
  Answer interruptAndWait(Reason reason, const std::function<bool()>& mainGone, InterruptionTexts texts = {},
                          std::chrono::milliseconds poll = std::chrono::milliseconds(10));
  // The answer of a question that let the run go on is consumed.
  void clearAnswer() { answer_.store(Answer::Pending, std::memory_order_relaxed); }
  void finish() { phase_.store(RunPhase::Finished, std::memory_order_release); }
  void noteReason(Reason reason) { reason_.store(reason); }
  void noteError(RunError error) { error_.store(error); }
  void clearError() { error_.store(RunError::None); }

  // --- Either side ---
  Reason reason() const { return reason_.load(); }
  RunError error() const { return error_.load(); }
  Answer currentAnswer() const { return answer_.load(std::memory_order_acquire); }

  // --- The main thread ---
  RunPhase phase() const { return phase_.load(std::memory_order_acquire); }
  // The texts of the pending interruption; read only after phase() gave
  // Interrupted and before the answer.
  const InterruptionTexts& texts() const { return texts_; }
  // Takes the reason back and sets the phase to Running. Before the answer:
  // the install thread may interrupt again as soon as it sees the answer,
  // and a later reset would swallow that interruption.
  void resume() {
    reason_.store(Reason::None);
    phase_.store(RunPhase::Running);
  }
  void answer(Answer answer) { answer_.store(answer, std::memory_order_release); }

 private:
  std::atomic<RunPhase> phase_{RunPhase::Running};
  std::atomic<Reason> reason_{Reason::NoRun};
  std::atomic<Answer> answer_{Answer::Pending};
  std::atomic<RunError> error_{RunError::None};
  InterruptionTexts texts_;
};

// The signals the windows and the run read (flags()): flags and sums one side sets and the other reads, each
// on its own with no ordering towards the others (sequentially consistent).
class RunSignals {
 public:
  // False once Stop was pressed (or the run disabled the control for its
  // last item); the install thread reads it before each item.
  bool stopButtonEnabled() const { return stopButtonEnabled_.load(); }
  void setStopButtonEnabled(bool enabled) { stopButtonEnabled_.store(enabled); }
  // Whether the progress display may measure the item's folders.
  bool canSetProgress() const { return canSetProgress_.load(); }
  void setCanSetProgress(bool can) { canSetProgress_.store(can); }
  // The item's and the run's bytes.
  uint64_t itemBytes() const { return allValue_.load(); }
  void setItemBytes(uint64_t bytes) { allValue_.store(bytes); }
  uint64_t runBytes() const { return sum_.load(); }
  void setRunBytes(uint64_t bytes) { sum_.store(bytes); }
  // The application hidden (main thread), read by a run that hides it while
  // a launched program runs.
  bool hidden() const { return isHide_.load(); }
  void setHidden(bool hidden) { isHide_.store(hidden); }
  // A restart is asked for at the end of the run.
  bool restartAsked() const { return restartMode_.load() == 1; }
  void askRestart() { restartMode_.store(1); }
  void setRestartMode(int mode) { restartMode_.store(mode); }
  // While set the application refuses to quit.
  bool quitRefused() const { return notTerminate_.load() == 1; }
  void setQuitRefused(bool refused) { notTerminate_.store(refused ? 1 : 0); }
  // The process's exit status once the run has ended: 0 unless the run
  // could not be carried out (RunCodes.h) or a stop signal ended it.
  int exitStatus() const { return exitStatus_.load(); }
  void setExitStatus(int status) { exitStatus_.store(status); }

  // The wait for a launched program: the run sets waiting before it
  // launches and polls it; the install-finished event (with the program's
  // result) or the program's end clears it, unless the launch notification
  // said the program itself is being watched.
  bool waitingForProgram() const { return q_.load() != 0; }
  void setWaitingForProgram(bool waiting) { q_.store(waiting ? 1 : 0); }
  bool programWatched() const { return waitingForOutsideAppTerminated_.load(); }
  void setProgramWatched(bool watched) { waitingForOutsideAppTerminated_.store(watched); }
  int32_t programResult() const { return exParam_.load(); }
  void setProgramResult(int32_t result) { exParam_.store(result); }
  // The program the run launched last: written by the install thread before
  // it waits, read by the main thread's notification handler, which the run
  // starts observing through the run loop afterwards.
  std::string launchPath;

 private:
  std::atomic<bool> stopButtonEnabled_{true};
  std::atomic<bool> canSetProgress_{false};
  std::atomic<uint64_t> allValue_{0};
  std::atomic<uint64_t> sum_{0};
  std::atomic<bool> isHide_{false};
  std::atomic<int> restartMode_{0};
  std::atomic<int> notTerminate_{0};
  std::atomic<int> exitStatus_{0};
  std::atomic<int> q_{1};
  std::atomic<bool> waitingForOutsideAppTerminated_{false};
  std::atomic<int32_t> exParam_{1};
};

// What the run leaves: the items it read, the rows of the result table, one
// result per top-level item, and the installer log as loaded (unreadable
// when the file on disk could not be read; it is kept aside before the
// export replaces it).
struct RunResults {
  platform::PlistValue::Array _installItems;
  platform::PlistValue::Array _tableDataArray;
  std::vector<int> _resultArray;
  bool _AUSaveFlag = false;
  platform::PlistValue _installLog{platform::PlistValue::Dict{}};
  bool _installLogUnreadable = false;
};

class RunSession {
 public:
  RunSession() = default;
  // Joins the threads it started.
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  RunParameters params;
  RunResults results;
  RunChannel& channel() { return channel_; }
  const RunChannel& channel() const { return channel_; }
  RunSignals& flags() { return flags_; }
  const RunSignals& flags() const { return flags_; }

  // Starts the install thread over the list of the parameters; false when a
  // run was started before (one run per session). The windows, services and
  // operations outlive the thread (join()).
  bool startInstall(RunWindows& windows, SystemServices& services, ItemOperations& operations);
  // Starts the pre-install thread with its body; false when it was started
  // before.
  bool startPreInstall(std::function<void()> body);
  // Waits for the threads started so far to end.
  void join();

  // Notes what an operation reported (a worker thread): the error and the
  // reason in the channel, a restart in the signals; answers done.
  bool noted(bool done, const OperationCodes& codes);

 private:
  RunChannel channel_;
  RunSignals flags_;
  std::thread preInstallThread_;
  std::thread installThread_;
};

// The process's single administrator authorization: obtained on the main
// thread before a run starts (or by the run itself), freed by the run's end.
extern platform::AuthorizationRef _authRef;

}  // namespace ostrand
