// The wait for the parameters of the mode ends with the process that was to
// send them: a launcher that has ended cannot send them, and no other
// process may, so an installer that kept waiting would wait for ever.
#include "Prj/Controller/Controller.h"
#include "Prj/Controller/EventGlobals.h"
#include "Prj/component/ComponentMode.h"
#include "platform/events/ProcessPin.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace ostrand {

namespace {
constexpr auto kLauncherWatchInterval = std::chrono::milliseconds(200);
}

void Controller::watchLauncher() {
  stopWatchingLauncher();
  launcherWatch_ = platform::RunLoop::main().addTimer(
      kLauncherWatchInterval,
      [this] {
        const auto& pin = _session.params._isComponentMode ? deltaflowPin_ : launcherPin_;
        if (pin && pin->alive()) return;
        stopWatchingLauncher();
        // Nobody is left to answer a dialog: the end is only logged.
        if (_session.params._isComponentMode) {
          platform::logFormat(platform::LogLevel::Error,
                              "the updater (process %d) ended before it sent the component request; ending",
                              static_cast<int>(_pid));
          platform::ui::Application::shared().terminate(kComponentModeFailureStatus);
        } else {
          platform::logFormat(platform::LogLevel::Error,
                              "the launcher (process %d) ended before it sent the install parameters; ending",
                              pin ? static_cast<int>(pin->pid()) : -1);
          terminateAppSendingAeToDeltaflow();
        }
      },
      {platform::RunLoop::Mode::Default, platform::RunLoop::Mode::EventTracking});
}

void Controller::stopWatchingLauncher() {
  if (launcherWatch_ == 0) return;
  platform::RunLoop::main().invalidateTimer(launcherWatch_);
  launcherWatch_ = 0;
}

}  // namespace ostrand
