// The windows of a program that has none: what a record or a component step
// would show in a dialog goes to standard error, everything else is nothing
// to show.
#pragma once

#include <cstdio>
#include <string>

#include "Prj/engine/RunWindows.h"

namespace ostrand {

class QuietWindows final : public RunWindows {
 public:
  void initializeAllIndicator() override {}
  void initializeItemIndicator(const std::string&) override {}
  void correctItemIndicator() override {}
  void correctAllIndicator() override {}
  void hideCalculatingSheet() override {}
  void showCalculatingText(const std::string&) override {}
  void startRunTimers() override {}
  void watchInstallState() override {}
  bool runTimersActive() const override { return false; }
  void setProgreeeStopButtonEnabled(bool) override {}
  void showOutputError(const platform::PlistValue& info) override {
    std::fprintf(stderr, "ostrand-uninstall: %s\n%s\n", info.stringFor("message").c_str(),
                 info.stringFor("outputError").c_str());
  }
  void errorDialogShow(const std::string& message) override {
    std::fprintf(stderr, "ostrand-uninstall: %s\n", message.c_str());
  }
  void doInstallCancel() override {}
  void hideApplication() override {}
  void activateApplication() override {}
  void transcriptRunSizes(const RunSizes&) override {}
  void notified(const std::string&, const platform::PlistValue&) override {}
};

}  // namespace ostrand
