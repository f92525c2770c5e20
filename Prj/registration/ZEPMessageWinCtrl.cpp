#include "Prj/registration/ZEPMessageWinCtrl.h"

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

void ZEPMessageWinCtrl::setZepMessage(const std::string& message) { strField->setStringValue(message); }

void ZEPMessageWinCtrl::okButtonAction() {
  window_.orderOut();
  ui::Application::shared().stopModal();
}

int ZEPMessageWinCtrl::runModal() { return ui::Application::shared().runModalForWindow(window_); }

}  // namespace ostrand
