#include "platform/ui/Menu.h"

namespace platform::ui {

bool MenuItem::performAction() const {
  if (!isEnabled() || !action_) return false;
  action_();
  return true;
}

}  // namespace platform::ui
