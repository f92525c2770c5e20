// The numbers of an install run. They stay plain ints with these values: the
// run state's shared fields (RunState.h) hold them, the transcript shows them
// and the updater receives them, so the names only say what each number means.
#pragma once

namespace ostrand {

// _currentInstallState: written by the install thread only.
inline constexpr int kStateRunning = 0;
inline constexpr int kStateFinished = 1;
inline constexpr int kStateInterrupted = 2;  // a reason is pending for the main thread

// _interruptedReason: why the install thread handed over to the main thread.
inline constexpr int kReasonNone = 0;
inline constexpr int kReasonStopPressed = 1;      // asks; 1 cancels, 2 goes on
inline constexpr int kReasonInstallerFailed = 2;  // a launched program reported failure
inline constexpr int kReasonNoSpace = 3;
inline constexpr int kReasonAppRunning = 4;  // asks; 1 retries, 2 cancels
inline constexpr int kReasonLockNotFixed = 5;
inline constexpr int kReasonDeleteFile = 6;  // asks; 132 deletes, 133 keeps
inline constexpr int kReasonArchiveFailed = 7;
inline constexpr int kReasonErrorNumber = 8;  // shows _errorCode with "erm100"
inline constexpr int kReasonRightsRefused = 9;
inline constexpr int kReasonFirstDisc = 10;  // asks; 1 searches again, 2 cancels
inline constexpr int kReasonWrongDisc = 11;  // as kReasonFirstDisc
inline constexpr int kReasonNoRun = 12;      // the initial value: no run has started

// _dialogResult: the main thread's answer, or the code of the alert
// window's button that was pressed.
inline constexpr int kAnswerPending = 0;
inline constexpr int kAnswerFirst = 1;                 // OK, Retry
inline constexpr int kAnswerSecond = 2;                // Cancel
inline constexpr int kAlertDefaultButtonCode = 132;    // 0x84
inline constexpr int kAlertAlternateButtonCode = 133;  // 0x85

// The entries of _resultArray, one per top-level item.
inline constexpr int kItemNothingInstalled = 0;
inline constexpr int kItemInstalled = 1;
inline constexpr int kItemInstalledOver = 2;  // over an existing copy
inline constexpr int kItemFailed = 3;

// _errorCode: stops the run and is shown with "erm100".
inline constexpr int kErrorNone = 0;
inline constexpr int kErrorCopy = 1;
inline constexpr int kErrorMove = 2;
inline constexpr int kErrorDelete = 3;
inline constexpr int kErrorMakeFolder = 4;
inline constexpr int kErrorTrash = 6;
inline constexpr int kErrorAuthorization = 7;
inline constexpr int kErrorSubItemProcess = 20;
inline constexpr int kErrorAutoUpdateLogLoad = 21;
// Another installer kept the install records locked past the time limit.
inline constexpr int kErrorRecordsLocked = 23;

// Numbers the main thread shows with "erm100" directly, never stored.
inline constexpr int kErrorListGone = 8;            // the install list no longer exists
inline constexpr int kErrorInstallParameters = 11;  // the install-parameters event lacks one
inline constexpr int kErrorHandlers = 13;           // the event handlers could not be installed
inline constexpr int kErrorListReference = 14;      // the list's file reference gives no path
inline constexpr int kErrorAutoUpdateLogSave = 22;

// The process's exit status after a run (RunState::_exitStatus): 0 unless
// the run could not be carried out at all.
inline constexpr int kExitRecordsLocked = 75;  // EX_TEMPFAIL: another installer held the records

}  // namespace ostrand
