/*
 * Shows a command's error output in a modal window. A caller takes the shared instance, sets the
 * message and the output, then calls runModal(), which waits until the OK button hides the window
 * and stops the modal loop. The views are built once, so both texts stay from one showing to the
 * next unless set again.
 */
#include "Prj/ui/OutputErrorWinCtrl.h"

#include "Prj/services/SIResource.h"
#include "Prj/ui/WindowFrames.h"
#include "platform/ui/Application.h"

namespace ostrand {

namespace ui = platform::ui;

OutputErrorWinCtrl& OutputErrorWinCtrl::sharedOutputErrorWinCtrl() {
  // Never destroyed, like the alert window: its toolkit peer must not
  // outlive the toolkit, which ends with main().
  static OutputErrorWinCtrl* instance = new OutputErrorWinCtrl;
  return *instance;
}

OutputErrorWinCtrl::OutputErrorWinCtrl() {
  // The public outlets point at this object's own members, which a copy would not carry over
  // correctly; copying is deleted.
  _errTitleTxtField = &title_;
  _errTxtView = &output_;
  _messageTxtField = &message_;
  _OKButton = &ok_;
  SIResource& res = SIResource::sharedSIResource();
  title_.setStringValue(res.TRMString("err_ditto_title"));
  ok_.setTitle(res.TRMString("OK"), "OK");
  ok_.setDefault(true);
  ok_.setAction([this](ui::Button&) { OKButtonAction(); });
  // The casts give the list a single element type, which cannot be deduced from a mix of text
  // fields and a button.
  for (ui::View* v : {static_cast<ui::View*>(&title_), static_cast<ui::View*>(&message_),
                      static_cast<ui::View*>(&output_), static_cast<ui::View*>(&ok_)}) {
    window_.contentView().addSubview(*v);
  }
  placeOutputErrorWindow(*this);
  window_.center();
}

OutputErrorWinCtrl::~OutputErrorWinCtrl() = default;

void OutputErrorWinCtrl::setMessage(const std::string& text) { message_.setStringValue(text); }

void OutputErrorWinCtrl::setOutputText(const std::string& text) { output_.setStringValue(text); }

void OutputErrorWinCtrl::OKButtonAction() {
  window_.orderOut();
  // Ends the loop runModal() waits in; hiding the window alone would leave the caller blocked.
  ui::Application::shared().stopModal();
}

int OutputErrorWinCtrl::runModal() { return ui::Application::shared().runModalForWindow(window_); }

}  // namespace ostrand
