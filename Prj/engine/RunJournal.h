// The run journal: what an update has set aside and not yet put back, kept
// on disk beside the install records so that a run killed in between (a
// kill, a power cut, a signal to the whole terminal) loses nothing of the
// user's.
//
// Before a set-aside moves anything, the journal is replaced whole (through
// the records' writer) with every set-aside of the run, this one included:
// the folder and names it takes and the temporary folder it puts them in.
// Each put-back that empties its temporary folder drops its entry; a
// finished or stopped run removes the file. The journal is written only by
// a run that holds the records' lock (Prj/records/RecordsLock.h).
//
// At the next start, in any mode and before anything else, the installer
// finishes the undo of a journal it finds while no other installer holds
// the lock: everything still in a temporary folder is moved (renamed, so
// bytes, modes, owner, links and extended attributes stay as they were)
// back where it was; where the interrupted run had already put a new copy
// at that path, the user's copy wins and the new one is removed, and said
// so. Emptied temporary folders go; one that still holds something is kept
// and named. A journal that cannot be read is kept beside itself
// (".unreadable-" and the time), named in the log and not acted on.
//
// Threads: one instance on the install thread; the recovery on the main
// thread before any run.
#pragma once

#include <string>
#include <vector>

#include "Prj/records/RecordFile.h"

namespace ostrand {

class SystemServices;

inline constexpr const char* kRunJournalPath = "/Library/Preferences/com.korvid.ic_run_journal.plist";

struct SetAside {
  std::string what;    // for the log: "The image library", ...
  std::string folder;  // where the names were
  std::vector<std::string> names;
  std::string temporary;  // where they are now
};

class RunJournal {
 public:
  RunJournal() = default;
  void setWrite(const RecordWrite& how) { how_ = how; }
  // Records a set-aside before it moves anything (one of the same temporary
  // folder is replaced); false when the journal cannot be written, and the
  // set-aside must then not happen.
  bool noteAside(const SetAside& aside);
  // The temporary folder's content is back (or gone for good).
  void notePutBack(const std::string& temporary);
  // The run is over: the file goes.
  void finish();
  bool empty() const { return entries_.empty(); }

 private:
  bool write();
  std::vector<SetAside> entries_;
  RecordWrite how_;
  bool written_ = false;
};

// What the recovery found and did, for its callers and tests.
struct Recovery {
  bool found = false;       // a journal was there
  bool unreadable = false;  // and kept aside, not acted on
  std::string keptAs;       // its new name then
  int movedBack = 0;
  int replacedNewCopies = 0;
  std::vector<std::string> keptFolders;  // temporary folders still holding something
};

// At start-up: the undo of a run that was killed before it could put back
// what it had set aside. Nothing is done while another installer holds the
// records' lock (its run owns the journal).
Recovery recoverInterruptedRun(SystemServices& services);

}  // namespace ostrand
