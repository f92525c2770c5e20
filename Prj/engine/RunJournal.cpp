/*
 * Keeps a property list on disk of the files a run has set aside in temporary folders, and uses it
 * after an interrupted run to move them home again. While a run goes on, noteAside and notePutBack
 * change the list in memory and rewrite the whole file, and finish removes it. On a later start,
 * recoverInterruptedRun takes the records lock, has parse check the file, and then works through
 * its entries. Recovery can undo only what has reached the disk, so an entry has to be noted
 * before its files are moved.
 */
#include "Prj/engine/RunJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Prj/engine/FileState.h"
#include "Prj/engine/SystemServices.h"
#include "Prj/records/RecordsLock.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::LogLevel;
using platform::PlistValue;

namespace {

// Parse accepts this number only. Raising it makes a journal left by an earlier run count as
// unreadable, so it is kept aside and nothing is undone from it.
constexpr int kJournalVersion = 1;

// Uses lstat, so a symbolic link counts as present even when its target is gone. Any lstat failure
// counts as absent.
bool present(const std::string& logical) {
  struct stat st {};
  return ::lstat(platform::realPath(logical).c_str(), &st) == 0;
}

// A name of the journal is one plain name inside its folder; an absolute
// logical path otherwise. Anything else makes the journal unreadable.
bool plainName(const std::string& name) {
  // Recovery appends these names to folder paths and then removes or moves the result: ".." under
  // "/Library/X" would mean "/Library" itself.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
bool absolute(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  // Compares whole components, starting after the leading slash. "/a/../b" gives "a", then "..",
  // and is refused; "/a..b" is one component and passes.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// One bad entry rejects the whole journal, so recovery never starts on a list it can follow only
// in part. "What" is not checked, as it serves only in log messages.
std::optional<std::vector<SetAside>> parse(const PlistValue& journal) {
  if (!journal.isDict() || platform::integerValue(journal.get("Version")).value_or(0) != kJournalVersion)
    return std::nullopt;
  const PlistValue* moves = journal.get("SetAside");
  if (!moves || !moves->array()) return std::nullopt;
  std::vector<SetAside> entries;
  for (const PlistValue& move : *moves->array()) {
    SetAside entry;
    entry.what = move.stringFor("What");
    entry.folder = move.stringFor("Folder");
    entry.temporary = move.stringFor("Temporary");
    const PlistValue* names = move.get("Names");
    if (!absolute(entry.folder) || !absolute(entry.temporary) || !names || !names->array())
      return std::nullopt;
    for (const PlistValue& name : *names->array()) {
      if (!name.string() || !plainName(*name.string())) return std::nullopt;
      entry.names.push_back(*name.string());
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

bool RunJournal::noteAside(const SetAside& aside) {
  // The temporary folder is the key of an entry. Noting the same folder first with one name and
  // then with two leaves a single entry with two names.
  std::erase_if(entries_, [&](const SetAside& e) { return e.temporary == aside.temporary; });
  entries_.push_back(aside);
  // On false the entry is not on disk, but it stays in entries_, so the next write that succeeds
  // carries it.
  return write();
}

void RunJournal::notePutBack(const std::string& temporary) {
  const size_t before = entries_.size();
  std::erase_if(entries_, [&](const SetAside& e) { return e.temporary == temporary; });
  if (entries_.size() == before) return;
  if (entries_.empty()) {
    finish();
  } else if (!write()) {
    // A warning is enough: the stale entry left on disk does no harm, because recovery skips
    // temporary folders and names that are no longer there.
    platform::logText(LogLevel::Warning, "the run journal could not be brought up to date");
  }
}

void RunJournal::finish() {
  entries_.clear();
  // Without a successful write by this object there is nothing of its own to remove, and a journal
  // found on disk is left alone.
  if (!written_) return;
  const std::string real = platform::realPath(kRunJournalPath);
  // A file that is already gone counts as removed. Otherwise the services are tried, but only with
  // an authorization reference; if that fails too, written_ stays true and a later finish() tries
  // again.
  if (::unlink(real.c_str()) != 0 && errno != ENOENT) {
    SystemServices* sys = how_.services;
    if (!sys || !how_.authRef || !sys->removeItem(kRunJournalPath)) {
      platform::logFormat(LogLevel::Warning, "the run journal %s could not be removed: %s", real,
                          std::strerror(errno));
      return;
    }
  }
  written_ = false;
}

bool RunJournal::write() {
  PlistValue moves(PlistValue::Array{});
  for (const SetAside& e : entries_) {
    PlistValue names(PlistValue::Array{});
    for (const std::string& n : e.names) names.append(n);
    PlistValue move(PlistValue::Dict{});
    move.set("What", e.what);
    move.set("Folder", e.folder);
    move.set("Names", std::move(names));
    move.set("Temporary", e.temporary);
    moves.append(std::move(move));
  }
  PlistValue journal(PlistValue::Dict{});
  journal.set("Version", static_cast<int64_t>(kJournalVersion));
  journal.set("SetAside", std::move(moves));
  auto text = platform::toXmlPlist(journal);
  if (!text) return false;
  platform::Status put =
      replaceRecordFile(kRunJournalPath, platform::Bytes(text->begin(), text->end()), how_);
  if (!put) {
    platform::logFormat(LogLevel::Error, "the run journal cannot be written: %s", put.error());
    return false;
  }
  // Set only on success and not cleared on failure, since an earlier journal may still be on disk
  // for finish() to remove.
  written_ = true;
  return true;
}

Recovery recoverInterruptedRun(SystemServices& sys) {
  Recovery r;
  if (!present(kRunJournalPath)) return r;
  RecordsLock::Options options;
  options.timeoutSeconds = 0;
  auto lock = RecordsLock::acquire(options);
  if (!lock) {
    platform::logFormat(LogLevel::Notice, "a run journal is there, but another installer is running: %s",
                        lock.error());
    return r;
  }
  // Looked at again under the lock: the run that held it may have ended and removed its journal
  // since the first look.
  if (!present(kRunJournalPath)) return r;
  r.found = true;
  const std::string real = platform::realPath(kRunJournalPath);
  auto journal = platform::readPlistFile(real);
  std::optional<std::vector<SetAside>> entries;
  if (journal) entries = parse(*journal);
  if (!entries) {
    r.unreadable = true;
    auto kept = keepBesideAsUnreadable(kRunJournalPath);
    if (kept) {
      r.keptAs = *kept;
      platform::logFormat(
          LogLevel::Error,
          "the run journal of an interrupted run cannot be read; it is kept as %s and nothing "
          "was undone from it",
          *kept);
      platform::discard(::unlink(real.c_str()),
                        "the journal is kept aside already; a stale one is read again");
    } else {
      platform::logFormat(LogLevel::Error, "the run journal %s cannot be read, nor kept aside: %s", real,
                          kept.error());
    }
    return r;
  }
  for (const SetAside& e : *entries) {
    if (!present(e.temporary)) continue;
    // The folder is made beneath the root without following a link: one
    // planted on the way would take the user's files (and the new folders)
    // elsewhere. Refused, the names stay in the temporary folder, which is
    // then kept and named.
    if (auto made = platform::makeFoldersBeneath(platform::systemRoot(), platform::realPath(e.folder), 0775);
        !made) {
      platform::logFormat(LogLevel::Error, "%s: %s cannot be made: %s", e.what, e.folder, made.error());
    }
    for (const std::string& name : e.names) {
      const std::string aside = platform::appendPathComponent(e.temporary, name);
      const std::string home = platform::appendPathComponent(e.folder, name);
      // This must come before the look at home. A name absent here was never moved or is already
      // back, so the copy at home may be the user's only one and must not be removed.
      if (!present(aside)) continue;
      if (present(home)) {
        // The interrupted run had put its new copy where the user's was:
        // the user's copy is what the run promised to keep.
        if (!sys.removeItem(home)) {
          platform::logFormat(LogLevel::Error, "%s: the new copy %s is in the way and cannot be removed",
                              e.what, platform::realPath(home));
          continue;
        }
        ++r.replacedNewCopies;
        platform::logFormat(LogLevel::Notice,
                            "%s: the interrupted run's new copy of %s is replaced by the user's", e.what,
                            home);
      }
      if (sys.moveFiles(e.temporary, e.folder, {name})) {
        ++r.movedBack;
        platform::logFormat(LogLevel::Notice, "%s: %s is back from %s", e.what, home, e.temporary);
      } else {
        platform::logFormat(LogLevel::Error, "%s: %s could not be moved back from %s", e.what, home,
                            platform::realPath(e.temporary));
      }
    }
    // Only an empty folder is removed; anything left in it may be a user's file that could not go
    // home.
    if (folderContents(e.temporary).empty()) {
      if (!sys.removeItem(e.temporary))
        platform::logFormat(LogLevel::Warning, "the empty folder %s could not be removed",
                            platform::realPath(e.temporary));
    } else {
      r.keptFolders.push_back(e.temporary);
      platform::logFormat(LogLevel::Error, "%s: %s still holds something; it is kept", e.what,
                          platform::realPath(e.temporary));
    }
  }
  // The journal goes even when folders were kept, so the next start does not try them again;
  // keptFolders and the log still name them.
  if (::unlink(real.c_str()) != 0)
    platform::discard(sys.removeItem(kRunJournalPath),
                      "a journal left over is undone again on the next start");
  platform::logFormat(
      LogLevel::Notice,
      "recovered an interrupted run: %d item(s) put back, %d new copies replaced, %d folder(s) kept",
      r.movedBack, r.replacedNewCopies, static_cast<int>(r.keptFolders.size()));
  return r;
}

}  // namespace ostrand
