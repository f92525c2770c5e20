// Recording system services for the engine's operations: every call is
// written to calls() as one line ("exe 4 /path", "copy /a -> /b [x y]"), and
// the file operations act on the temporary system root the way the real
// services would, unless a test tells them to fail.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Prj/engine/SystemServices.h"
#include "platform/foundation/SystemRoot.h"

namespace enginetest {

namespace fs = std::filesystem;

// Tests steer it through the public fields and then inspect calls and the files. The paths in both
// are logical ones, mapped by real() only where the file system is touched, so a path put in a
// switch must be spelled exactly as the engine passes it.
class FakeServices : public ostrand::SystemServices {
 public:
  // Behaviour switches.
  bool grantRights = true;
  int32_t version = 0x1095;
  std::set<std::string> userCannotCreate;    // createFolder fails for these
  std::set<std::string> userCannotRemove;    // removeItem fails for these
  // Matched against the command's first path only. The call still returns 0, so the caller is told
  // it worked and can learn otherwise only by checking.
  std::set<std::string> privilegedNoEffect;  // exeCommand runs but changes nothing for these
  // Command 0 of exeCommand takes a path out again, as command 3 does for unwritable.
  std::set<std::string> locked;              // isNoLock is false, lockItemArray lists them
  std::set<std::string> unwritable;
  bool workspaceFails = false;                            // copy, move and recycle of the workspace fail
  // Compared with the destination folder as a whole string; the refused call is still recorded and
  // no file moves.
  std::set<std::string> moveFailsInto;                    // the workspace's move into these folders fails
  std::map<std::string, std::string> extractErrors;       // archive -> error text of the user's extraction
  // Noted before the extraction can fail, so a refused archive has its cap here too. A second
  // extraction of the same archive replaces the first value.
  std::map<std::string, uint64_t> extractCaps;            // archive -> the byte cap its extraction was given
  std::map<std::string, uint64_t> privilegedExtractCaps;  // the same for the privileged extraction
  // Each name is made as a folder by place(). An archive without an entry extracts successfully
  // and leaves nothing behind.
  std::map<std::string, std::vector<std::string>> archiveEntries;  // archive -> top-level names it holds
  bool privilegedExtractionWorks = true;

  // A call is added before its failure switch is looked at, so refused attempts are listed as
  // well. Plain queries such as isNoLock and isWritable leave no line.
  std::vector<std::string> calls;
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.starts_with(prefix)) out.push_back(c);
    }
    return out;
  }

  platform::OSStatus copyRights(platform::AuthorizationRef, const platform::AuthorizationRights* rights,
                                platform::AuthorizationFlags flags) override {
    // Marked admin only when exactly one right is requested and it is the execute right; a null
    // set or a longer one is written with a question mark.
    bool admin = rights && rights->count == 1 &&
                 std::string(rights->items[0].name) == platform::kAuthorizationRightExecute;
    calls.push_back("rights " + std::to_string(flags) + (admin ? " admin" : " ?"));
    return grantRights ? platform::errAuthorizationSuccess : platform::errAuthorizationDenied;
  }

  int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef,
                     PrivilegedCode command) override {
    const int code = static_cast<int>(command);
    // The second path is left out when empty: command 6 on /a and /b gives "exe 6 /a /b", command
    // 4 on /a gives "exe 4 /a".
    calls.push_back("exe " + std::to_string(code) + " " + p + (q.empty() ? "" : " " + q));
    if (privilegedNoEffect.count(p)) return 0;
    std::error_code ec;
    // Only 6 and 7 use the second path. A command without a case of its own is recorded and
    // reported as done, with no effect on the files.
    switch (code) {
      case 0:
        locked.erase(p);
        break;
      case 3:
        unwritable.erase(p);
        break;
      case 4:
        fs::remove_all(real(p), ec);
        break;
      case 6:
        // A rename does not enter an existing folder by itself, so the file name is added: moving
        // /a/X to an existing folder /b ends at /b/X. When /b is not a folder, it is the new name.
        if (fs::is_directory(real(q))) {
          fs::rename(real(p), real(q) + "/" + fs::path(p).filename().string(), ec);
        } else {
          fs::rename(real(p), real(q), ec);
        }
        break;
      case 7:
        fs::copy(real(p), real(q), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        break;
      case 8:
        fs::create_directory(real(p), ec);
        break;
      default:
        break;
    }
    return 0;
  }

  bool extractWithPrivileges(const std::string& archive, const std::string& folder,
                             platform::AuthorizationRef, uint64_t maxBytes) override {
    calls.push_back("extract-privileged " + archive + " -> " + folder);
    privilegedExtractCaps[archive] = maxBytes;
    // The cap is already stored and the call recorded here, but nothing is placed in the folder.
    if (!privilegedExtractionWorks) return false;
    place(archive, folder);
    return true;
  }

  int32_t systemVersion() override { return version; }

  bool removeItem(const std::string& path) override {
    calls.push_back("remove " + path);
    if (userCannotRemove.count(path)) return false;
    std::error_code ec;
    // Removing a path that does not exist counts as failure, because the number removed is 0. On
    // an error that number is the largest value, not 0, so ec has to be checked too.
    return fs::remove_all(real(path), ec) > 0 && !ec;
  }
  bool createFolder(const std::string& path, unsigned mode) override {
    calls.push_back("mkdir " + path + " " + std::to_string(mode));
    if (userCannotCreate.count(path)) return false;
    std::error_code ec;
    // Makes one level only: the parent must exist, and a folder that is already there gives false.
    return fs::create_directory(real(path), ec) && !ec;
  }

  bool copyFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    calls.push_back("copy " + from + " -> " + to + " [" + join(names) + "]");
    if (workspaceFails) return false;
    std::error_code ec;
    for (const auto& n : names) {
      // Folders are copied with their contents, but a file already at the target is an error. The
      // first error ends the copy and leaves the earlier names in place.
      fs::copy(real(from) + "/" + n, real(to) + "/" + n, fs::copy_options::recursive, ec);
      if (ec) return false;
    }
    return true;
  }
  bool moveFiles(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names) override {
    calls.push_back("move " + from + " -> " + to + " [" + join(names) + "]");
    if (workspaceFails || moveFailsInto.count(to)) return false;
    std::error_code ec;
    for (const auto& n : names) fs::rename(real(from) + "/" + n, real(to) + "/" + n, ec);
    return !ec;
  }
  bool recycleFiles(const std::string& folder, const std::vector<std::string>& names) override {
    calls.push_back("recycle " + folder + " [" + join(names) + "]");
    if (workspaceFails) return false;
    std::error_code ec;
    for (const auto& n : names) {
      // The rename does not create .Trash, so that folder must already exist under the home folder
      // in the system root.
      fs::rename(real(folder) + "/" + n, real(platform::homeFolder()) + "/.Trash/" + n, ec);
    }
    return !ec;
  }

  void changeGroup(const std::string& path) override { calls.push_back("chgrp " + path); }
  void changePermission(const std::string& path) override { calls.push_back("chmod " + path); }
  std::string extractFile(const std::string& archive, const std::string& folder, uint64_t maxBytes) override {
    calls.push_back("extract " + archive + " -> " + folder);
    extractCaps[archive] = maxBytes;
    // An archive listed in extractErrors returns its text before place() runs, so a failed
    // extraction leaves no entries.
    if (auto it = extractErrors.find(archive); it != extractErrors.end()) return it->second;
    place(archive, folder);
    return "";
  }
  bool isNoLock(const std::string& path) override { return !locked.count(path); }
  bool isWritable(const std::string& path) override { return !unwritable.count(path); }
  std::vector<std::string> lockItemArray(const std::string& path) override {
    std::vector<std::string> out;
    for (const auto& l : locked) {
      // Lists the path itself and everything locked below it. The added slash keeps a neighbour
      // out: /a/bc is not below /a/b.
      if (l == path || l.starts_with(path + "/")) out.push_back(l);
    }
    return out;
  }
  void LSRegister(const std::string& path) override { calls.push_back("lsregister " + path); }
  void writeToColorPreferences(const std::string& name, platform::AuthorizationRef) override {
    calls.push_back("colorprefs " + name);
  }

  // The rest of the system, for the run.
  uint64_t freeSpace = uint64_t{1} << 40;
  // A count of 2 answers true twice and then false, which plays an application that quits while
  // the run is asking.
  std::map<std::string, int> runningApps;  // name -> how many more times it is seen running
  std::vector<std::string> volumes;
  int launches = 0;
  void createSymbolicLink(const std::string& target, const std::string& link) override {
    calls.push_back("ln " + target + " " + link);
  }
  uint64_t freeSizeValue() override { return freeSpace; }
  int quitHoldfast() override {
    calls.push_back("quit holdfast");
    return 0;
  }
  // Answers from the dock set, which a test can fill beforehand and registerItemInDock adds to.
  bool boolWithDockItem(const std::string& path) override { return dock.count(path) > 0; }
  void registerItemInDock(const std::string& path) override {
    calls.push_back("dock add " + path);
    dock.insert(path);
  }
  void removeDockIconCache() override { calls.push_back("dock cache"); }
  void dockReLaunch() override { calls.push_back("dock relaunch"); }
  void registerItemInImageCapture(const std::string& path) override {
    calls.push_back("image capture " + path);
  }
  // Called whenever the run asks whether an application runs: the place
  // where a test acts "during" an item.
  std::function<void(const std::string&)> onBootCheck;
  bool isAlreadyBooted(const std::string& name) override {
    // The hook runs before the lookup, so a change it makes to runningApps already counts for this
    // answer.
    if (onBootCheck) onBootCheck(name);
    auto it = runningApps.find(name);
    if (it == runningApps.end() || it->second == 0) return false;
    --it->second;
    return true;
  }
  bool compareModificationDate(const std::string& a, const std::string& b) override {
    std::error_code e1, e2;
    auto ta = fs::last_write_time(real(a), e1);
    if (e1) return false;
    auto tb = fs::last_write_time(real(b), e2);
    // True when a is strictly newer or when b has no readable date; equal dates give false, and so
    // does an unreadable a.
    return e2 || ta > tb;
  }
  std::vector<std::string> mountedVolumes() override { return volumes; }
  bool openPath(const std::string& path) override {
    calls.push_back("open " + path);
    ++launches;
    return true;
  }
  void setApplicationObserver(ApplicationObserver observer) override { observer_ = std::move(observer); }
  std::set<std::string> dock;

  static std::string real(const std::string& logical) { return platform::realPath(logical); }

 private:
  static std::string join(const std::vector<std::string>& names) {
    std::string s;
    // The space is added only once s holds something, so "x" and "y" give "x y" and an empty list
    // gives nothing between the brackets.
    for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
  }
  ApplicationObserver observer_;
  void place(const std::string& archive, const std::string& folder) {
    std::error_code ec;
    // Shared by both kinds of extraction. Missing parents are created along with each name, so the
    // target folder need not exist.
    for (const auto& n : archiveEntries[archive]) fs::create_directories(real(folder) + "/" + n, ec);
  }
};

}  // namespace enginetest
