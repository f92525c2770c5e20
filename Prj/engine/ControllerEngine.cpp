// The Controller's side of the engine: its system services and item
// operations, and the start of the install run on the main thread.
#include <thread>

#include "Prj/Controller/EventGlobals.h"
#include "Prj/engine/InstallRun.h"
#include "Prj/services/SIResource.h"

namespace ostrand {

using platform::RunLoop;

// The install thread's share of the process-wide state (EventGlobals.h).
std::atomic<int32_t> _exParam{1};
platform::AuthorizationRef _authRef = nullptr;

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
  context.discRoot = _rootFolderPath;
  context.localizedReadMeName = res.TRMString("ReadMe.rtf");
  context.dittoDetailFormat = res.TRMString("err_ditto_detail");
  context.zepInstall = _ZEP_INSTALL;
  context.launchedByDeltaflow = _isLaunchedByDeltaflow;
  context.componentMode = _isComponentMode;
  context.showOutputError = [this](const PlistValue& info) {
    RunLoop::main().performOnMainThread([this, info] { showOutputError(info); }, true);
  };
}

void Controller::beginAppInstall() {
  prepareItemOperations();
  if (!_calcSumSize) {
    _calcSumSize = [sources = SizeSources{_rootFolderPath, _langCode, _areaName, _ZEP_INSTALL, {}}](
                       const PlistValue::Array& items) { return calcSumSize(items, sources); };
  }
  startRunTimers();
  if (_installThread.thread.joinable()) return;  // one run per process
  _installThread.thread = std::thread([this, path = _xmlPath] { install(path); });
}

void Controller::install(std::string xmlPath) {
  InstallRun run(*this);
  run.run(xmlPath);
}

}  // namespace ostrand
