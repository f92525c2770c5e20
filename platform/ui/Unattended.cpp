#include "platform/ui/Unattended.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

namespace platform::ui {

void pressWhenUnattended(Button& button) {
  if (Application::shared().backend().name() != "headless") return;
  // The page may be gone by the next turn of the loop (its controller
  // destroyed); then there is nothing left to press.
  RunLoop::main().performOnMainThread(
      [&button, alive = button.lifetime()] {
        if (alive.lock()) button.performClick();
      },
      false);
}

}  // namespace platform::ui
