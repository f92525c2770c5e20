// The run's steps that belong to the shared components, the sub-items and the
// install records. Each is called at its place in the run; until its
// subsystem exists it does nothing and lets the run go on, so that an item
// without such components installs exactly as it will then.
#include "Prj/engine/InstallRun.h"

namespace ostrand {

// Shared components: setting aside before the main files are replaced,
// installing, and putting back.
InstallRun::Step InstallRun::saveZEPLibTemporary() { return GoOn; }
InstallRun::Step InstallRun::saveRIXTemporary() { return GoOn; }
InstallRun::Step InstallRun::saveSubItemsTemporary() { return GoOn; }
InstallRun::Step InstallRun::installZEPLib() { return GoOn; }
InstallRun::Step InstallRun::returnZEPLib() { return GoOn; }
InstallRun::Step InstallRun::installZEPTask() { return GoOn; }
InstallRun::Step InstallRun::returnSubItems() { return GoOn; }
InstallRun::Step InstallRun::installRIX() { return GoOn; }
InstallRun::Step InstallRun::returnRIX() { return GoOn; }

// Sub-items and their read-me launchers.
InstallRun::Step InstallRun::installSubItem() { return GoOn; }

// Records: the installer log's signature list, alias dictionary and region
// records, and the auto-update log.
void InstallRun::loadInstallerLogData() {}
bool InstallRun::loadAutoUpdateLog() { return true; }
void InstallRun::setupLogArray() {}
void InstallRun::setAULog() {}
void InstallRun::saveAutoUpdateLog() {}
void InstallRun::exportInstallerLog() {}

}  // namespace ostrand
