/*
 * Holds a window's state and passes it to a peer made on first need. Content size and menu are
 * merely stored until a peer exists, while the frame, centring, visibility and sheet calls make it
 * themselves. The queries for visible controls walk the content view's tree, and closing a modal
 * window relies on them to find the button to press.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Transcript.h"

namespace platform::ui {

Window::Window(std::string name, std::string title) : name_(std::move(name)), title_(std::move(title)) {
  content_.window_ = this;
}

Window::~Window() = default;

WindowPeer* Window::peer() {
  if (!peer_made_) {
    peer_made_ = true;
    peer_ = Application::shared().backend().makeWindowPeer(*this);
    if (peer_) {
      peer_->setTitle(title_);
      // A width of 0 means no content size has been given, so the peer keeps its own.
      if (content_width_ > 0) peer_->setContentSize(content_width_, content_height_);
      if (menu_) peer_->setMenu(*menu_, menu_will_open_, menu_choose_);
      if (auto* content = content_.peer()) peer_->setContent(*content);
    }
  }
  return peer_.get();
}

void Window::setContentSize(double width, double height) {
  content_width_ = width;
  content_height_ = height;
  if (peer_) peer_->setContentSize(width, height);
}

void Window::setMenu(Menu* menu, MenuWillOpen willOpen, MenuChoose choose) {
  menu_ = menu;
  menu_will_open_ = std::move(willOpen);
  menu_choose_ = std::move(choose);
  if (peer_ && menu_) peer_->setMenu(*menu_, menu_will_open_, menu_choose_);
}

Rect Window::frame() {
  if (auto* p = peer()) {
    // A frame reported by the peer replaces the stored one; otherwise the last known frame is
    // returned.
    if (auto placed = p->frame()) frame_ = *placed;
  }
  return frame_;
}

void Window::setFrame(const Rect& frame) {
  frame_ = frame;
  if (auto* p = peer()) p->setFrameOrigin(frame.x, frame.y);
}

void Window::orderFront() { setVisible(true); }
void Window::orderOut() { setVisible(false); }

void Window::center() {
  if (auto* p = peer()) p->center();
}

void Window::setVisible(bool visible) {
  // The peer is told even when nothing changes, so a repeated orderFront() still reaches it; the
  // transcript gets a line only for a real change.
  if (auto* p = peer()) p->setVisible(visible);
  if (visible == visible_) return;
  visible_ = visible;
  writeTranscriptLine({{"kind", "window"}, {"name", name_}, {"visible", visible}});
}

}  // namespace platform::ui

namespace platform::ui {
namespace {

template <typename T, typename Fn>
void forEachVisible(View& view, Fn&& fn) {
  // A hidden view cuts off its whole branch: a button not itself hidden but inside a hidden box is
  // not reported. The rest come parent first, then children in the order they were added.
  if (view.isHidden()) return;
  if (auto* typed = dynamic_cast<T*>(&view)) fn(*typed);
  for (View* child : view.subviews()) forEachVisible<T>(*child, fn);
}

}  // namespace

std::vector<Button*> Window::visibleButtons() {
  std::vector<Button*> buttons;
  forEachVisible<Button>(content_, [&](Button& b) {
    if (b.isEnabled()) buttons.push_back(&b);
  });
  return buttons;
}

std::vector<std::string> Window::visibleTexts() {
  std::vector<std::string> texts;
  forEachVisible<TextField>(content_, [&](TextField& f) {
    if (!f.stringValue().empty()) texts.push_back(f.stringValue());
  });
  return texts;
}

Button* Window::cancelButton() {
  std::vector<Button*> buttons = visibleButtons();
  std::vector<ButtonText> texts;
  for (Button* b : buttons) texts.push_back({b->title(), b->key()});
  // texts is built in the order of buttons, so the index found in one is valid in the other.
  auto index = cancelLikeButton(texts);
  return index ? buttons[*index] : nullptr;
}

void Window::performClose() {
  if (close_handler_) {
    // A handler that returns false keeps the window open, and the modal and sheet rules below are
    // not consulted.
    if (close_handler_()) orderOut();
    return;
  }
  if (Application::shared().isRunningModal(*this)) {
    // The window is not ordered out here; ending the run is left to the button's action.
    if (Button* cancel = cancelButton()) cancel->performClick();
    return;
  }
  if (sheet_parent_ == nullptr) orderOut();
}

void Window::setSheetParent(Window* parent) {
  sheet_parent_ = parent;
  if (auto* p = peer()) p->setSheetParent(parent != nullptr ? parent->peer() : nullptr);
}

}  // namespace platform::ui
