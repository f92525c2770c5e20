/*
 * Builds one window and runs it modally. Callers set the texts and the alternate button's
 * visibility, then call runModal, which blocks until a button action stops the modal loop with
 * that button's code. The shared instance keeps its texts and visibility from one use to the next,
 * so a caller must set whatever it relies on.
 */
#include "Prj/ui/AlertWinCtrl.h"

#include "Prj/ui/WindowFrames.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace ostrand {

namespace ui = platform::ui;

// Owns the controls; the class's public pointers refer into this struct and are valid only as long
// as it lives.
struct AlertWinCtrl::Views {
  ui::ImageView icon;
  ui::TextField message{ui::TextField::Kind::Label};
  ui::Button defaultButton{"OK", "OK"};
  ui::Button alternateButton{"Cancel", "Cancel"};
};

AlertWinCtrl& AlertWinCtrl::sharedAlertWinCtrl() {
  // Lives until the process ends and is never destroyed: its window's
  // toolkit peer must not outlive the toolkit, which ends with main().
  static AlertWinCtrl* instance = new AlertWinCtrl;
  return *instance;
}

AlertWinCtrl::AlertWinCtrl()
    : views_(std::make_unique<Views>()), window_(std::make_unique<ui::Window>("alertWindow", "Ostrand")) {
  iconView = &views_->icon;
  strField = &views_->message;
  defaultButton = &views_->defaultButton;
  alternateButton = &views_->alternateButton;
  // Without a bundle or the picture the window is still built, just with no image set.
  if (auto bundle = platform::Bundle::main()) {
    if (auto icon = bundle->pathForResource("INS_128", "png")) iconView->setImagePath(*icon);
  }
  ui::View& content = window_->contentView();
  content.addSubview(*iconView);
  content.addSubview(*strField);
  content.addSubview(*defaultButton);
  content.addSubview(*alternateButton);
  defaultButton->setDefault(true);
  defaultButton->setAction([this](ui::Button&) { defaultButtonAction(); });
  alternateButton->setAction([this](ui::Button&) { alternateButtonAction(); });
  placeAlertWindow(*this);
  window_->center();
}

// Defined here because the unique_ptr members need Views and ui::Window as complete types to
// delete them.
AlertWinCtrl::~AlertWinCtrl() = default;

void AlertWinCtrl::setAlertMessage(const std::string& text) { strField->setStringValue(text); }

void AlertWinCtrl::setTitleDefaultButton(const std::string& title, const std::string& key) {
  defaultButton->setTitle(title, key);
}

void AlertWinCtrl::setTitleAlternateButton(const std::string& title, const std::string& key) {
  alternateButton->setTitle(title, key);
}

// The flag is negated because setHidden takes the opposite sense.
void AlertWinCtrl::setHiddenAlternateButton(bool visible) { alternateButton->setHidden(!visible); }

void AlertWinCtrl::setHiddenAlternateButton_Jaguar() { alternateButton->setHidden(true); }

void AlertWinCtrl::defaultButtonAction() {
  window_->orderOut();
  ui::Application::shared().stopModalWithCode(kAlertDefaultButtonCode);
}

void AlertWinCtrl::alternateButtonAction() {
  window_->orderOut();
  ui::Application::shared().stopModalWithCode(kAlertAlternateButtonCode);
}

int AlertWinCtrl::runModal() { return ui::Application::shared().runModalForWindow(*window_); }

}  // namespace ostrand
