// What the offscreen window tests of the installer share: the page texts
// start-up would give, the end of a run on the result page (pictured, then
// Finish pressed) and a time limit that ends the application whatever state
// the run is in.
#pragma once

#include <QTimer>
#include <string>

#include "Prj/Controller/Controller.h"
#include "Prj/services/SIResource.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtPeers.h"
#include "tests/support/qt/OffscreenQt.h"
#include "tests/support/qt/ScreenDriver.h"

namespace ostrand::testing {

inline QWidget* widgetOf(platform::ui::Window& window) {
  return window.peer() ? platform::ui::widgetOf(*window.peer()) : nullptr;
}

// The texts start-up gives the pages (its launcher check would refuse a
// test program as the installer's launcher).
inline void givePagesTheirTexts(Controller& c) {
  SIResource& res = SIResource::sharedSIResource();
  c.tab1Button->setTitle(res.TRMString("Cancel"), "Cancel");
  c.tab1TimeLabel->setStringValue(res.TRMString("str110"));
  c.tab3Button->setTitle(res.TRMString("Finish"), "Finish");
  c.totalField->setStringValue(res.TRMString("str4"));
  c.calculatingStrField->setStringValue(res.TRMString("Calculating file size"));
}

// Once the result page is on screen: its picture, then Finish.
class ResultPageFinisher {
 public:
  ResultPageFinisher(Controller& c, std::string picture) : c_(c), picture_(std::move(picture)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(100);
  }
  bool pictured() const { return pictured_; }

 private:
  void look() {
    if (c_.mTab->selectedIdentifier() != "3" || pictured_ || !c_.mWindow->isVisible()) return;
    pictured_ = savePicture(widgetOf(*c_.mWindow), picture_);
    c_.tab3Button->performClick();
  }
  Controller& c_;
  std::string picture_;
  bool pictured_ = false;
  QTimer timer_;
};

// Ends the application after ms even while a run refuses to quit, so a
// broken run fails its test instead of hanging the suite.
inline void endAfter(platform::ui::Application& app, Controller& c, int ms) {
  QTimer::singleShot(ms, [&app, &c] {
    c._session.flags().setQuitRefused(false);
    app.terminate(1);
  });
}

}  // namespace ostrand::testing
