/*
 * Lays out a small message window and runs it modally. setZepMessage refits the window to its text
 * and is meant to come before runModal, which returns once okButtonAction has hidden the window
 * and stopped the modal loop.
 */
#include "Prj/registration/ZEPMessageWinCtrl.h"

#include <algorithm>

#include "Prj/services/SIResource.h"
#include "platform/ui/Application.h"

namespace ostrand {

namespace ui = platform::ui;

ZEPMessageWinCtrl::ZEPMessageWinCtrl() {
  strField = &message_;
  okButton = &ok_;
  window_.contentView().addSubview(message_);
  window_.contentView().addSubview(ok_);
  window_.setContentSize(420, 130);
  message_.setFrame({20, 20, 380, 54});
  ok_.setFrame({300, 86, 100, 30});
  ok_.setDefault(true);
  ok_.setAction([this](ui::Button&) { okButtonAction(); });
  awakeFromNib();
}

void ZEPMessageWinCtrl::awakeFromNib() {
  window_.center();
  okButton->setTitle(SIResource::sharedSIResource().TRMString("OK"), "OK");
}

void ZEPMessageWinCtrl::setZepMessage(const std::string& message) {
  strField->setStringValue(message);
  // A message longer than its field makes the field, and the window, taller.
  constexpr double kField = 54;
  // The field is never lower than 54, which gives the constructor's layout again (button at 86,
  // window 130). A text 100 high puts the button at 132 and makes the window 176.
  const double height = std::max(kField, message_.fittingHeight(380, kField));
  message_.setFrame({20, 20, 380, height});
  ok_.setFrame({300, 32 + height, 100, 30});
  window_.setContentSize(420, height + 76);
  window_.center();
}

void ZEPMessageWinCtrl::okButtonAction() {
  window_.orderOut();
  ui::Application::shared().stopModal();
}

int ZEPMessageWinCtrl::runModal() { return ui::Application::shared().runModalForWindow(window_); }

}  // namespace ostrand
