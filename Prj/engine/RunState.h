// What an install run shares with the main thread: the install parameters it
// reads, the fields of the interruption protocol, the strings a dialog shows,
// the run's flags and its results. The Controller owns the one instance and
// reaches the fields through it; the run (InstallRun) and the records get it
// by reference, so that the engine needs nothing of the Controller itself.
//
// Threads: the main thread writes the install parameters before it starts the
// install (or pre-install) thread and does not change them while it runs.
// The atomic fields are each written by one side and read by the other
// without a lock (sequentially consistent unless said otherwise). The worker
// publishes _runningApp, _deleteFileMessage, _discName and _localizedItemName
// before it stores kStateInterrupted into _currentInstallState with release;
// the main thread loads that field with acquire before it reads them. The
// results (_resultArray, _tableDataArray, _installItems, _installLog) are the
// worker's while it runs; the main thread reads them once the run has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Prj/engine/RunCodes.h"
#include "Prj/engine/RunSizes.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

struct RunState {
  // --- Install parameters, written before the run starts ---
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

  // --- The interruption protocol ---
  // Written by the install thread only; stored with release after the
  // strings below, loaded with acquire by the main thread's state watch.
  std::atomic<int> _currentInstallState{kStateRunning};
  std::atomic<int> _interruptedReason{kReasonNoRun};
  // Cleared by the install thread before it publishes a reason; written last
  // by the main thread with the answer.
  std::atomic<int> _dialogResult{kAnswerPending};
  std::atomic<int> _errorCode{kErrorNone};
  // The strings the dialog of a reason shows, published by the state store.
  std::string _runningApp;
  std::string _deleteFileMessage;
  std::string _discName;
  std::string _localizedItemName;

  // --- A launched program and the application's state ---
  // _q and _waitingForOutsideAppTerminated are written by the main thread's
  // event and notification handlers and polled by the install thread.
  std::atomic<int> _q{1};
  std::atomic<bool> _waitingForOutsideAppTerminated{false};
  // The program the run launched last (install thread, before it waits).
  std::string _launchPath;
  std::atomic<int> _restartMode{0};
  std::atomic<int> _notTerminate{0};
  std::atomic<bool> _isHide{false};
  // False once Stop was pressed (or the run disabled the control for its
  // last item), so the install thread sees it without touching the window.
  std::atomic<bool> _progreeeStopButtonEnabled{true};

  // --- Progress ---
  std::atomic<bool> _canSetProgress{false};
  // The item's and the run's bytes.
  std::atomic<uint64_t> _allValue{0};
  std::atomic<uint64_t> _sum{0};

  // --- Results and records ---
  platform::PlistValue::Array _installItems;
  platform::PlistValue::Array _tableDataArray;
  std::vector<int> _resultArray;
  bool _AUSaveFlag = false;
  // The installer log as loaded at the start of a run; unreadable when the
  // file on disk could not be read (it is kept aside before the export
  // replaces it).
  platform::PlistValue _installLog{platform::PlistValue::Dict{}};
  bool _installLogUnreadable = false;
  // The process's exit status once the run has ended (RunCodes.h).
  std::atomic<int> _exitStatus{0};
};

// The process-wide variables of a run: the launched program's result, polled
// by the install thread and written by the event handler, and the process's
// single administrator authorization.
extern std::atomic<int32_t> _exParam;
extern platform::AuthorizationRef _authRef;

}  // namespace ostrand
