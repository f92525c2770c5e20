// What the install run asks of the main thread's windows and application:
// the engine's one interface towards them. The Controller implements it;
// the engine calls nothing else of the windows, so its library builds and
// links without them. Every call is made on the main thread (the run hands
// it over with InstallRun::onMain).
#pragma once

#include <string>

#include "Prj/engine/RunSizes.h"
#include "platform/foundation/Plist.h"

namespace ostrand {

class RunWindows {
 public:
  // The indicators and the "calculating" sheet.
  virtual void initializeAllIndicator() = 0;
  virtual void initializeItemIndicator(const std::string& itemName) = 0;
  virtual void correctItemIndicator() = 0;
  virtual void correctAllIndicator() = 0;
  virtual void hideCalculatingSheet() = 0;
  // The sheet's text while the run waits before it can calculate.
  virtual void showCalculatingText(const std::string& text) = 0;
  // The two 0.1 s timers of a run and the state watch they drive.
  virtual void startRunTimers() = 0;
  virtual void watchInstallState() = 0;
  // Whether those timers still run: a run that ends early lets the state
  // watch handle a reason it did not wait for before the run's end.
  virtual bool runTimersActive() const = 0;
  virtual void setProgreeeStopButtonEnabled(bool enabled) = 0;
  // info: "message" and "outputError".
  virtual void showOutputError(const platform::PlistValue& info) = 0;
  // The error dialog with one message (a record's "erm100" and its number).
  virtual void errorDialogShow(const std::string& message) = 0;
  // The cancelled run's end.
  virtual void doInstallCancel() = 0;
  // The installer hidden while a launched program runs, and back in front.
  virtual void hideApplication() = 0;
  virtual void activateApplication() = 0;
  // What an unattended run's transcript shows of the sizes the bars are
  // measured against; from the install thread.
  virtual void transcriptRunSizes(const RunSizes& sizes) = 0;
  // The workspace's application notifications while the run waits.
  virtual void notified(const std::string& name, const platform::PlistValue& info) = 0;

 protected:
  ~RunWindows() = default;
};

}  // namespace ostrand
