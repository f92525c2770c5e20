// The codes of an install run. Each is an enum class with the numbers the
// run has always used: the transcript shows them, the updater receives them
// and "erm100" shows the error numbers, so number() gives the value a
// message or a peer sees. Switches over them name every case, so that
// -Wswitch finds a missing one at build time.
#pragma once

#include <type_traits>

namespace ostrand {

// What the install thread tells the main thread.
enum class RunPhase : int {
  Running = 0,
  Finished = 1,
  Interrupted = 2,  // a reason is pending for the main thread
};

// Why the install thread handed over to the main thread.
enum class Reason : int {
  None = 0,
  StopPressed = 1,      // asks; First cancels, Second goes on
  InstallerFailed = 2,  // a launched program reported failure
  NoSpace = 3,
  AppRunning = 4,  // asks; First retries, Second cancels
  LockNotFixed = 5,
  DeleteFile = 6,  // asks; AlertDefault deletes, AlertAlternate keeps
  ArchiveFailed = 7,
  ErrorNumber = 8,  // shows the run's error with "erm100"
  RightsRefused = 9,
  FirstDisc = 10,  // asks; First searches again, Second cancels
  WrongDisc = 11,  // as FirstDisc
  NoRun = 12,      // the initial value: no run has started
};

// The main thread's answer, or the code of the alert window's button that
// was pressed.
enum class Answer : int {
  Pending = 0,
  First = 1,   // OK, Retry
  Second = 2,  // Cancel
  AlertDefault = 132,
  AlertAlternate = 133,
};

// The installer's alert window's button codes (0x84, 0x85).
inline constexpr int kAlertDefaultButtonCode = static_cast<int>(Answer::AlertDefault);
inline constexpr int kAlertAlternateButtonCode = static_cast<int>(Answer::AlertAlternate);

// The entries of the results array, one per top-level item.
inline constexpr int kItemNothingInstalled = 0;
inline constexpr int kItemInstalled = 1;
inline constexpr int kItemInstalledOver = 2;  // over an existing copy
inline constexpr int kItemFailed = 3;

// The numbers shown with "erm100". The run stores the first group: one
// stops the run and is shown at its end. The others are shown directly
// where they happen.
enum class RunError : int {
  None = 0,
  Copy = 1,
  Move = 2,
  Delete = 3,
  MakeFolder = 4,
  Trash = 6,
  Authorization = 7,
  SubItemProcess = 20,
  AutoUpdateLogLoad = 21,
  ListUnreadable = 15,  // the install list is no property list of items
  // Another installer kept the install records locked past the time limit.
  RecordsLocked = 23,
  // Shown by the main thread or by the records, never stored.
  ListGone = 8,            // the install list no longer exists
  InstallerLogLocked = 9,  // the installer log stays locked and cannot be replaced
  InstallerLogWrite = 10,  // the installer log could not be written
  InstallParameters = 11,  // the install-parameters event lacks one
  Handlers = 13,           // the event handlers could not be installed
  ListReference = 14,      // the list's file reference gives no path
  AutoUpdateLogSave = 22,  // the auto-update log could not be stored
};

// What an item operation reports besides its result: the error or the
// reason of a failure, and (installMain) a restart the item asks for. Plain
// values local to the step that calls the operation (RunSession::note
// hands them to the run).
struct OperationCodes {
  RunError error = RunError::None;
  Reason reason = Reason::None;
  bool restart = false;
};

template <typename Code>
constexpr int number(Code code) {
  static_assert(std::is_enum_v<Code>);
  return static_cast<int>(code);
}

// The process's exit status after a run (RunState::_exitStatus): 0 unless
// the run could not be carried out at all.
inline constexpr int kExitRecordsLocked = 75;  // EX_TEMPFAIL: another installer held the records

}  // namespace ostrand
