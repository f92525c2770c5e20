// The Qt 6 Widgets back end: real alerts, file dialogs and windows, with the
// main RunLoop driven from Qt's event loop (pump() whenever the loop wakes
// us or its next timer is due). Only this library links Qt.
#pragma once

#include <memory>

#include "platform/ui/Backend.h"

namespace platform::ui {

class QtBackend : public Backend {
 public:
  // Makes the process's QApplication when there is none yet.
  QtBackend();
  ~QtBackend() override;

  std::string_view name() const override { return "qt"; }
  void runMainLoop(const std::function<bool()>& done) override;
  void stopMainLoop() override;
  size_t runAlert(const AlertRequest& request) override;
  std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) override;
  void requestAttention(bool critical) override;
  void activate() override;
  void setHidden(bool hidden) override;
  void runModalWindow(Window& window, const std::function<bool()>& stopped) override;
  void stopModalWindow() override;

  std::unique_ptr<WindowPeer> makeWindowPeer(Window& window) override;
  std::unique_ptr<ViewPeer> makeViewPeer(View& view) override;
  std::unique_ptr<TextFieldPeer> makeTextFieldPeer(TextField& field) override;
  std::unique_ptr<ButtonPeer> makeButtonPeer(Button& button) override;
  std::unique_ptr<ProgressPeer> makeProgressPeer(ProgressIndicator& indicator) override;
  std::unique_ptr<ImagePeer> makeImagePeer(ImageView& view) override;
  std::unique_ptr<TabViewPeer> makeTabViewPeer(TabView& view) override;
  std::unique_ptr<TableViewPeer> makeTableViewPeer(TableView& view) override;
  std::unique_ptr<CustomViewPeer> makeCustomViewPeer(CustomView& view) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Registers "qt" with platform/ui/Backend.h; the factory gives nothing when
// there is no display to show on (and no QT_QPA_PLATFORM), so the program
// runs headless instead of failing.
void registerQtBackend();

}  // namespace platform::ui
