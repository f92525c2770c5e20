// A stop signal outside a run: nothing to put back, so the process ends at
// once with the signal's status. During a run _notTerminate is 1 and the run
// stops itself the way Cancel does; its end then lands here too.
#include "Prj/Controller/Controller.h"
#include "Prj/engine/StopSignals.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace ostrand {

void Controller::watchStopSignals() {
  constexpr auto kInterval = std::chrono::milliseconds(100);
  // Not in a modal run: a dialog that is open is answered first.
  const auto modes = {platform::RunLoop::Mode::Default, platform::RunLoop::Mode::EventTracking};
  platform::RunLoop::main().addTimer(
      kInterval,
      [this] {
        static bool ending = false;
        if (ending || stopSignal() == 0 || _session.flags().quitRefused()) return;
        ending = true;
        platform::logFormat(platform::LogLevel::Notice, "stopped by signal %d", stopSignal());
        _session.flags().setExitStatus(stopSignalExitStatus());
        if (_session.params._isComponentMode) {
          platform::ui::Application::shared().terminate(stopSignalExitStatus());
        } else {
          terminateAppSendingAeToDeltaflow();
        }
      },
      modes);
}

}  // namespace ostrand
