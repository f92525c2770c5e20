// What the event handlers hand to the controller: the parameters of the last
// install-parameters and component-mode events. They belong to the main
// thread; the result code of the last install-finished event goes to the
// session's signals, which the install thread polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/auth/Authorization.h"
#include "platform/events/AEDesc.h"
#include "platform/events/FileManager.h"

namespace ostrand {

extern platform::FSRef _gRef;
// Taken (and so cleared) by the controller when it copies the area name.
extern std::optional<std::string> _gAreaName;
extern int32_t _gZEP_INSTALL;
extern int32_t _gSelectedCountry;
extern std::optional<std::string> _gParentAppName;
extern std::optional<std::string> _gParentAppInstallPath;
extern std::optional<std::string> _gUninstallName;
// The process's single administrator authorization _authRef is the run's
// (Prj/engine/RunSession.h).

// The handlers, each installed with the controller as its context.
platform::OSErr AEInstallParamCallback(const platform::AppleEvent* event, platform::AppleEvent* reply,
                                       void* refcon);
platform::OSErr AEInstallFinishedCallback(const platform::AppleEvent* event, platform::AppleEvent* reply,
                                          void* refcon);
platform::OSErr AEComponentModeParamCallback(const platform::AppleEvent* event, platform::AppleEvent* reply,
                                             void* refcon);

}  // namespace ostrand
