// The Controller's side of the engine: its system services and item
// operations, its records, and the start of the install run on the main
// thread. The run itself (Prj/engine/InstallRun.h), started by the session,
// gets the session and the windows' interface, never the Controller.
#include "Prj/Controller/Controller.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Discard.h"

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
  context.discRoot = _session.params._rootFolderPath;
  context.localizedReadMeName = res.TRMString("ReadMe.rtf");
  context.dittoDetailFormat = res.TRMString("err_ditto_detail");
  context.zepInstall = _session.params._ZEP_INSTALL;
  context.launchedByDeltaflow = _isLaunchedByDeltaflow;
  context.componentMode = _session.params._isComponentMode;
  context.showOutputError = [this](const PlistValue& info) {
    RunLoop::main().performOnMainThread([this, info] { showOutputError(info); }, true);
  };
}

void Controller::beginAppInstall() {
  prepareItemOperations();
  RunParameters& params = _session.params;
  if (!params._calcSumSize) {
    params._calcSumSize =
        [sources =
             SizeSources{
                 params._rootFolderPath, params._langCode, params._areaName, params._ZEP_INSTALL, {}}](
            const PlistValue::Array& items) { return calcSumSize(items, sources); };
  }
  startRunTimers();
  // From here a stop signal is the run's to handle: it puts back what it set
  // aside before the process may end.
  _session.flags().setQuitRefused(true);
  platform::discard(_session.startInstall(*this, systemServices(), itemOperations()),
                    "one run per process: a second start is refused by the session");
}

InstallRecords Controller::records() {
  return InstallRecords(_session, systemServices(), itemOperations(), *this);
}

}  // namespace ostrand
