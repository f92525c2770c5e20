// One install run on the install thread: the items of the list one after the
// other, with the interruption protocol towards the main thread.
//
// Threads: an InstallRun lives on the install thread only, started by its
// session (RunSession.h). It shares with the main thread nothing but the
// session: the channel, the signals and, once it has ended, the results.
// Whatever it needs done to the windows it asks of RunWindows on the main
// thread through the run loop, normally waiting until it has been done.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/RunCodes.h"
#include "Prj/engine/RunJournal.h"
#include "Prj/engine/RunSession.h"
#include "Prj/engine/RunWindows.h"
#include "Prj/records/InstallRecords.h"
#include "Prj/records/RecordsLock.h"

namespace ostrand {

class InstallRun {
 public:
  // The session and the windows outlive the run; the services and
  // operations are the ones the run's steps use.
  InstallRun(RunSession& session, RunWindows& windows, SystemServices& services, ItemOperations& operations);
  // The whole run, from reading the list to the end of the run.
  void run(const std::string& xmlPath);

 private:
  // The working data of the item being installed.
  struct Item {
    size_t index = 0;
    PlistValue dict;
    bool subordinate = false;
    std::string name;        // display name
    std::string searchPath;  // effective search path
    int result = 0;
    bool started = false;
    bool record = false;
    PathList deleteList;
    PathList recycleList;
    std::vector<std::string> rixNames;
    // What the item set aside and has not put back yet.
    bool zepLibAside = false;
    bool rixAside = false;
    std::vector<size_t> subItemsAside;
    // A put-back left the user's component in its temporary folder.
    bool putBackStranded = false;
    // The online-service library's unpacking folder, made by this item.
    std::string unpackFolder;
    std::string mediaPath;
  };
  // Stopped: a stop signal ended the wait, and the program with it.
  enum class Launch { Failed, Started, Waited, Refused, Stopped };
  // What a step asks of the run: go on, or go to the end of the run. It
  // converts to true for GoOn, so a step's result reads as "goes on".
  enum Step : bool { EndRun = false, GoOn = true };

  Step beforeFirstItem(const std::string& xmlPath);
  Step installItem(size_t index, size_t count);
  Step mediaSearch();
  void endOfRun(bool finished);

  // The three kinds of item (Prj/engine/ItemKinds.cpp, RegularItem.cpp).
  Step installLauncherOnly();
  Step installPdf();
  Step installRegular();
  Step buildDeleteAndRecycleLists();
  Step clearTheWay();
  Step installParts();
  void registerItem();
  Step askAboutLeftovers();
  Step launchAfterInstall();
  Step deleteAtEndOfItem();
  Step keepInstallerCopy();
  void recordRegionForOnlineService();
  Launch launchProgram(const PlistValue& launchMe);
  // Moves one path to the Trash; a lock that cannot be fixed sets
  // Reason::LockNotFixed, a failed move RunError::Trash.
  Step recycleOrStop(const std::string& path);
  void observeApplications(bool observe);

  // Steps that belong to the shared components, the sub-items and the
  // records; each answers whether the run goes on.
  Step saveZEPLibTemporary();
  Step saveRIXTemporary();
  Step saveSubItemsTemporary();
  Step installZEPLib();
  Step returnZEPLib();
  Step installZEPTask();
  Step installSubItem();
  // A sub-item's auto-update record, when its information plist asks for one.
  void recordSubItem(const PlistValue& subItem, const std::string& destinationFolder);
  Step returnSubItems();
  Step installRIX();
  Step returnRIX();
  // A run that stops after something was set aside puts it back
  // (Prj/engine/SharedComponents.cpp).
  void putBackAfterStop();
  // A failed item leaves no unpacking folder behind either.
  void removeUnpackFolder();
  std::string temporaryFolder(const std::string& name) const;
  bool makeTemporaryFolder(const std::string& path);
  // Removes a temporary folder once it is empty; one that still holds
  // something is left and logged with the component it belongs to.
  void removeTemporaryFolder(const std::string& path, const char* what);
  // Moves the names back; where the new copy already has one, the kept copy
  // replaces it.
  void putBackNames(const std::string& temporary, const std::string& folder,
                    const std::vector<std::string>& names, const char* what);
  // A temporary folder still holding something fails the item, with a
  // dialog that says where the user's copy is.
  void failStrandedPutBack(const std::string& temporary, const char* what);
  bool extractComponent(const std::string& archive, const std::string& folder, uint64_t maxBytes);
  bool writableFolder(const std::string& folder);
  // The records' lock, waited for with the calculating sheet saying so.
  Step lockRecords();
  void loadInstallerLogData();
  bool loadAutoUpdateLog();
  void setupLogArray();
  void setAULog();
  void saveAutoUpdateLog();
  void exportInstallerLog();

  // GoOn unless a stop signal came (Prj/engine/StopSignals.h); the first
  // time, the item in progress fails and the exit status is set.
  Step stoppedBySignal();
  // The protocol (RunChannel). interrupt() publishes a reason without
  // waiting; interruptAndWait() also waits for the main thread's answer.
  void interrupt(Reason reason);
  Answer interruptAndWait(Reason reason, InterruptionTexts texts = {},
                          std::chrono::milliseconds poll = std::chrono::milliseconds(10));
  // Notes in the channel what an operation reported; answers done.
  bool noted(bool done, const OperationCodes& codes);
  // Makes a folder and its missing parents (noting a failure).
  bool makeFolder(const std::string& path);
  // A cancelled run: a subordinate item's row becomes kItemFailed.
  Step cancelled();
  // The item's result in the results array (step 11 and the failure paths).
  void recordResult(int result);
  void recordFailure();
  void mergeSubordinate(int result, bool success);
  void onMain(std::function<void()> work, bool wait = true);
  void pause(double seconds);
  bool mainThreadGone() const;

  const PlistValue* key(const char* name) const { return item_.dict.get(name); }
  bool mainSelected() const;

  RunSession& session_;
  RunWindows& windows_;
  SystemServices& sys_;
  ItemOperations& ops_;
  InstallRecords records_;
  AdminRights rights_;
  AuthorizationFlags flags_ = kInstallAuthorizationFlags;
  Languages languages_;
  RunSizes sizes_;
  Item item_;
  std::string installerVersion_;

  // Collected for the installer log over the whole run.
  PlistValue signatureList_{PlistValue::Array{}};
  PlistValue aliasDict_{PlistValue::Dict{}};
  PlistValue regionRecords_{PlistValue::Dict{}};
  std::string defaultRegion_;
  std::string defaultCountry_;
  bool export_ = false;
  // Held from before the installer log is loaded until the last record is
  // written (Prj/records/RecordsLock.h).
  RecordsLock::Hold recordsLock_;
  // What is set aside and not back yet, on disk (Prj/engine/RunJournal.h).
  RunJournal journal_;
};

}  // namespace ostrand
