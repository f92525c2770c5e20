// The run's steps that belong to the shared components, the sub-items and the
// install records. Each is called at its place in the run; until its
// subsystem exists it does nothing and lets the run go on, so that an item
// without such components installs exactly as it will then.
#include "Prj/engine/InstallRun.h"

namespace ostrand {

// Shared components: setting aside before the main files are replaced,
// installing, and putting back.
InstallRun::Step InstallRun::saveZEPLibTemporary() { return true; }
InstallRun::Step InstallRun::saveRIXTemporary() { return true; }
InstallRun::Step InstallRun::saveSubItemsTemporary() { return true; }
InstallRun::Step InstallRun::installZEPLib() { return true; }
InstallRun::Step InstallRun::returnZEPLib() { return true; }
InstallRun::Step InstallRun::installZEPTask() { return true; }
InstallRun::Step InstallRun::returnSubItems() { return true; }
InstallRun::Step InstallRun::installRIX() { return true; }
InstallRun::Step InstallRun::returnRIX() { return true; }

// Sub-items and their read-me launchers.
InstallRun::Step InstallRun::installSubItem() { return true; }

// Records: the installer log's signature list, alias dictionary and region
// records, and the auto-update log.
void InstallRun::loadInstallerLogData() {}
bool InstallRun::loadAutoUpdateLog() { return true; }
void InstallRun::setupLogArray() {}
void InstallRun::setAULog() {}
void InstallRun::saveAutoUpdateLog() {}
void InstallRun::exportInstallerLog() {}

}  // namespace ostrand
