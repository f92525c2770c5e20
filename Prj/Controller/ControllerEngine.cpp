// The Controller's side of the engine: its system services and item
// operations, its records, and the start of the install run on the main
// thread. The run itself (Prj/engine/InstallRun.h) gets the run state and
// the windows' interface, never the Controller.
#include <thread>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/services/SIResource.h"

namespace ostrand {

using platform::RunLoop;

void Controller::setSystemServices(SystemServices* services) {
  systemServices_ = services;
  itemOperations_.reset();
}

SystemServices& Controller::systemServices() {
  return systemServices_ ? *systemServices_ : defaultSystemServices();
}

ItemOperations& Controller::itemOperations() {
  if (!itemOperations_) itemOperations_ = std::make_shared<ItemOperations>(systemServices());
  return *itemOperations_;
}

void Controller::prepareItemOperations() {
  SIResource& res = SIResource::sharedSIResource();
  OperationContext& context = itemOperations().context();
  context.discRoot = _runState._rootFolderPath;
  context.localizedReadMeName = res.TRMString("ReadMe.rtf");
  context.dittoDetailFormat = res.TRMString("err_ditto_detail");
  context.zepInstall = _runState._ZEP_INSTALL;
  context.launchedByDeltaflow = _isLaunchedByDeltaflow;
  context.componentMode = _runState._isComponentMode;
  context.showOutputError = [this](const PlistValue& info) {
    RunLoop::main().performOnMainThread([this, info] { showOutputError(info); }, true);
  };
}

void Controller::beginAppInstall() {
  prepareItemOperations();
  RunState& state = _runState;
  if (!state._calcSumSize) {
    state._calcSumSize =
        [sources =
             SizeSources{state._rootFolderPath, state._langCode, state._areaName, state._ZEP_INSTALL, {}}](
            const PlistValue::Array& items) { return calcSumSize(items, sources); };
  }
  startRunTimers();
  if (_installThread.thread.joinable()) return;  // one run per process
  // From here a stop signal is the run's to handle: it puts back what it set
  // aside before the process may end.
  _runState._notTerminate.store(1);
  _installThread.thread = std::thread([this, path = state._xmlPath] { install(path); });
}

void Controller::install(std::string xmlPath) {
  InstallRun run(_runState, *this, systemServices(), itemOperations());
  run.run(xmlPath);
}

InstallRecords Controller::records() {
  return InstallRecords(_runState, systemServices(), itemOperations(), *this);
}

}  // namespace ostrand
