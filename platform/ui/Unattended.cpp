#include "platform/ui/Unattended.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

namespace platform::ui {

void pressWhenUnattended(Button& button) {
  if (Application::shared().backend().name() != "headless") return;
  RunLoop::main().performOnMainThread([&button] { button.performClick(); }, false);
}

}  // namespace platform::ui
