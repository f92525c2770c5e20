#include "platform/ui/qt/QtBackend.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/CustomView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtOpenPanel.h"
#include "platform/ui/qt/QtPeers.h"

namespace platform::ui {
namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

QMessageBox::Icon iconFor(AlertStyle style) {
  switch (style) {
    case AlertStyle::Critical:
      return QMessageBox::Critical;
    case AlertStyle::Informational:
      return QMessageBox::Information;
    case AlertStyle::Warning:
      break;
  }
  return QMessageBox::Warning;
}

}  // namespace

struct QtBackend::Impl {
  int argc = 1;
  // Qt takes the application's name from argv[0]: the running program's.
  char* argv[2] = {program_invocation_short_name, nullptr};
  std::unique_ptr<QApplication> owned_app;
  QObject context;  // lives on the main thread; queued pumps are delivered to it
  QTimer next_timer;
  std::atomic<bool> pump_queued{false};
  // The pending attention request: the duration QApplication::alert takes
  // (0 keeps signalling until the user turns to us), or -1 for none.
  int attention_ms = -1;
  std::vector<QEventLoop*> modal_loops;  // innermost last

  void pump() {
    auto next = RunLoop::main().pump();
    if (!next) {
      next_timer.stop();
      return;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - RunLoop::Clock::now());
    next_timer.start(static_cast<int>(std::max<int64_t>(0, wait.count())));
  }

  // Thread-safe: one queued pump at a time, delivered by whichever Qt event
  // loop runs (the main one or a dialog's nested one).
  void queuePump() {
    if (pump_queued.exchange(true)) return;
    QMetaObject::invokeMethod(
        &context,
        [this] {
          pump_queued = false;
          pump();
        },
        Qt::QueuedConnection);
  }

  void applyAttention(QWidget* widget) {
    if (attention_ms >= 0 && widget != nullptr) QApplication::alert(widget, attention_ms);
  }
};

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {
  if (QApplication::instance() == nullptr) {
    impl_->owned_app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    // Titles say what the user opened ("Read Me"), not the program's file name.
    if (auto bundle = Bundle::main(); bundle && !bundle->infoString("CFBundleName").empty()) {
      QApplication::setApplicationDisplayName(QString::fromStdString(bundle->infoString("CFBundleName")));
    }
  }
  impl_->next_timer.setSingleShot(true);
  QObject::connect(&impl_->next_timer, &QTimer::timeout, &impl_->context, [this] { impl_->pump(); });
  RunLoop::main().setWakeHandler([impl = impl_.get()] { impl->queuePump(); });
  impl_->queuePump();
}

QtBackend::~QtBackend() { RunLoop::main().setWakeHandler({}); }

void QtBackend::runMainLoop(const std::function<bool()>& done) {
  impl_->pump();
  while (!done()) QApplication::exec();
  impl_->pump();  // work queued on the way out still runs
}

void QtBackend::stopMainLoop() { QApplication::quit(); }

size_t QtBackend::runAlert(const AlertRequest& request) {
  QMessageBox box;
  box.setIcon(iconFor(request.style));
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setText(QString::fromStdString(request.message));
  if (!request.informative.empty()) box.setInformativeText(QString::fromStdString(request.informative));
  std::vector<QPushButton*> buttons;
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    const auto& text = request.buttons[i];
    auto role = i == request.defaultButton ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    buttons.push_back(box.addButton(QString::fromStdString(text.title), role));
  }
  // Escape, and closing the box from its title bar, mean its cancel-like
  // button: a box that has none cannot be closed but by a button.
  if (auto cancel = cancelLikeButton(request.buttons)) box.setEscapeButton(buttons[*cancel]);
  if (request.defaultButton < buttons.size()) box.setDefaultButton(buttons[request.defaultButton]);
  QTimer::singleShot(0, &box, [this, &box] { impl_->applyAttention(&box); });
  box.exec();
  impl_->queuePump();  // timers of the default mode are due again once the dialog is gone
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return i;
  }
  return request.defaultButton;
}

std::optional<std::string> QtBackend::runOpenPanel(const OpenPanelRequest& request) {
  auto chosen = runQtOpenPanel(request, [this](QWidget* dialog) { impl_->applyAttention(dialog); });
  impl_->queuePump();
  return chosen;
}

void QtBackend::requestAttention(bool critical) {
  impl_->attention_ms = critical ? 0 : 3000;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) impl_->applyAttention(widget);
  }
}

void QtBackend::activate() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible()) continue;
    widget->raise();
    widget->activateWindow();
  }
}

void QtBackend::setHidden(bool hidden) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (hidden && widget->isVisible()) {
      widget->setProperty("ostrandHidden", true);
      widget->hide();
    } else if (!hidden && widget->property("ostrandHidden").toBool()) {
      widget->setProperty("ostrandHidden", QVariant());
      widget->show();
    }
  }
}

void QtBackend::runModalWindow(Window& window, const std::function<bool()>& stopped) {
  QWidget* widget = window.peer() != nullptr ? widgetOf(*window.peer()) : nullptr;
  if (widget == nullptr) return;
  Qt::WindowModality before = widget->windowModality();
  if (before == Qt::NonModal) {
    // Modality only takes effect on a hidden widget.
    widget->hide();
    widget->setWindowModality(Qt::ApplicationModal);
    widget->show();
  }
  QTimer::singleShot(0, widget, [this, widget] { impl_->applyAttention(widget); });
  QEventLoop loop;
  impl_->modal_loops.push_back(&loop);
  while (!stopped()) loop.exec();
  impl_->modal_loops.pop_back();
  if (before == Qt::NonModal) {
    bool visible = widget->isVisible();
    widget->hide();
    widget->setWindowModality(before);
    widget->setVisible(visible);
  }
  impl_->queuePump();
}

void QtBackend::stopModalWindow() {
  if (!impl_->modal_loops.empty()) impl_->modal_loops.back()->quit();
}

std::unique_ptr<WindowPeer> QtBackend::makeWindowPeer(Window& window) { return makeQtWindowPeer(window); }
std::unique_ptr<ViewPeer> QtBackend::makeViewPeer(View& view) { return makeQtViewPeer(view); }
std::unique_ptr<TextFieldPeer> QtBackend::makeTextFieldPeer(TextField& field) {
  return makeQtTextFieldPeer(field);
}
std::unique_ptr<ButtonPeer> QtBackend::makeButtonPeer(Button& button) { return makeQtButtonPeer(button); }
std::unique_ptr<ProgressPeer> QtBackend::makeProgressPeer(ProgressIndicator& indicator) {
  return makeQtProgressPeer(indicator);
}
std::unique_ptr<ImagePeer> QtBackend::makeImagePeer(ImageView& view) { return makeQtImagePeer(view); }
std::unique_ptr<CustomViewPeer> QtBackend::makeCustomViewPeer(CustomView& view) {
  return makeQtCustomViewPeer(view);
}
std::unique_ptr<TabViewPeer> QtBackend::makeTabViewPeer(TabView& view) { return makeQtTabViewPeer(view); }
std::unique_ptr<TableViewPeer> QtBackend::makeTableViewPeer(TableView& view) {
  return makeQtTableViewPeer(view);
}

void registerQtBackend() {
  registerBackend("qt", []() -> std::unique_ptr<Backend> {
    if (!hasDisplay()) return nullptr;
    return std::make_unique<QtBackend>();
  });
}

}  // namespace platform::ui

#if defined(__SANITIZE_THREAD__)
// Qt's libraries are not built for ThreadSanitizer, so the synchronisation of
// their own worker threads (the file dialog's folder reader and icon loader)
// is invisible to it; races reported entirely inside Qt are not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n"; }
#endif
