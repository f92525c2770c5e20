/*
 * Keeps the state of the simple controls in the views and mirrors it to their peers. A setter
 * stores the value first and then pushes it to the peer, if one has been made; createPeer replays
 * the stored state into a new peer, so values set earlier are not lost. Clicks on a button go
 * through performClick, which changes the on state before it runs the action.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace platform::ui {

void TextField::setStringValue(std::string text) {
  text_ = std::move(text);
  if (auto* p = static_cast<TextFieldPeer*>(madePeer())) p->setText(text_);
}

void TextField::setFont(std::string family, double points) {
  font_family_ = std::move(family);
  font_size_ = points;
  if (auto* p = static_cast<TextFieldPeer*>(madePeer())) p->setFont(font_family_, font_size_);
}

std::unique_ptr<ViewPeer> TextField::createPeer(Backend& backend) {
  auto peer = backend.makeTextFieldPeer(*this);
  if (peer) peer->setText(text_);
  // With an empty family the stored size is not sent either, so the new peer keeps its own font.
  if (peer && !font_family_.empty()) peer->setFont(font_family_, font_size_);
  return peer;
}

// Replaces the key too: a call with the title alone resets it to empty.
void Button::setTitle(std::string title, std::string key) {
  title_ = std::move(title);
  key_ = std::move(key);
  if (auto* p = static_cast<ButtonPeer*>(madePeer())) p->setTitle(title_);
}

void Button::setOn(bool on) {
  on_ = on;
  if (auto* p = static_cast<ButtonPeer*>(madePeer())) p->setOn(on);
}

void Button::performClick() {
  if (!isEnabled()) return;
  // Noted before the action runs, since the action may change the title or end the modal state.
  if (Window* w = window(); w != nullptr && Application::shared().modalWindow() != nullptr) {
    Application::shared().noteModalClick(*w, title_);
  }
  if (kind_ == Kind::Radio) {
    // Radio buttons of one superview form a group, as in a matrix.
    if (superview() != nullptr) {
      // Only direct subviews of the same superview are searched; a radio button nested deeper is
      // not switched off.
      for (View* sibling : superview()->subviews()) {
        auto* other = dynamic_cast<Button*>(sibling);
        if (other != nullptr && other != this && other->kind_ == Kind::Radio) other->setOn(false);
      }
    }
    setOn(true);
  } else if (kind_ == Kind::CheckBox) {
    setOn(!on_);
  }
  // Runs last so that the action sees the new state: a check box that was off already reports
  // isOn() as true here.
  if (action_) action_(*this);
}

std::unique_ptr<ViewPeer> Button::createPeer(Backend& backend) {
  auto peer = backend.makeButtonPeer(*this);
  if (peer) {
    peer->setTitle(title_);
    peer->setOn(on_);
  }
  return peer;
}

// Set the maximum before the value: with the default 100, a value of 150 is cut to 100 and a later
// maximum of 200 does not bring it back.
void ProgressIndicator::setMaxValue(double value) {
  max_ = value;
  if (auto* p = progressPeer()) p->setRange(min_, max_);
}

void ProgressIndicator::setDoubleValue(double value) {
  // std::clamp needs its low bound first, and a negative maximum would swap them: with min 0 and
  // max -5, a value of 3 becomes 0.
  value_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (auto* p = progressPeer()) p->setValue(value_);
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
  indeterminate_ = indeterminate;
  if (auto* p = progressPeer()) p->setIndeterminate(indeterminate);
}

void ProgressIndicator::startAnimation() {
  animating_ = true;
  if (auto* p = progressPeer()) p->setAnimating(true);
}

void ProgressIndicator::stopAnimation() {
  animating_ = false;
  if (auto* p = progressPeer()) p->setAnimating(false);
}

std::unique_ptr<ViewPeer> ProgressIndicator::createPeer(Backend& backend) {
  auto peer = backend.makeProgressPeer(*this);
  if (peer) {
    peer->setRange(min_, max_);
    peer->setValue(value_);
    peer->setIndeterminate(indeterminate_);
    peer->setAnimating(animating_);
  }
  return peer;
}

void ImageView::setImagePath(std::string real_path) {
  path_ = std::move(real_path);
  if (auto* p = static_cast<ImagePeer*>(madePeer())) p->setImagePath(path_);
}

std::unique_ptr<ViewPeer> ImageView::createPeer(Backend& backend) {
  auto peer = backend.makeImagePeer(*this);
  if (peer) peer->setImagePath(path_);
  return peer;
}

}  // namespace platform::ui
