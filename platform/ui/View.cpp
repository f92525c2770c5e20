/*
 * Keeps a tree of views linked by raw pointers in both directions and mirrors its state to back
 * end peers. Setters record a value first and forward it only when a peer exists; peer() replays
 * the recorded state when it makes one, so views can be set up before or after that moment.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace platform::ui {

View::~View() {
  // Neither end of a link owns the other, so both are cleared here: the parent forgets this view,
  // and the children become roots.
  if (superview_ != nullptr) {
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (View* child : subviews_) child->superview_ = nullptr;
}

void View::addSubview(View& child) {
  if (child.superview_ == this) return;
  if (child.superview_ != nullptr) {
    auto& siblings = child.superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &child), siblings.end());
  }
  child.superview_ = this;
  subviews_.push_back(&child);
  if (auto* mine = madePeer()) {
    if (auto* theirs = child.peer()) mine->addSubview(*theirs);
  }
}

Window* View::window() const {
  // Only a root can carry window_, so a tree not attached to a window gives nullptr.
  const View* top = this;
  while (top->superview_ != nullptr) top = top->superview_;
  return top->window_;
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  if (auto* p = madePeer()) p->setHidden(hidden);
}

void View::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (auto* p = madePeer()) p->setEnabled(enabled);
}

void View::setFrame(Rect frame) {
  frame_ = frame;
  if (auto* p = madePeer()) p->setFrame(frame);
}

double View::fittingHeight(double width, double otherwise) {
  ViewPeer* p = peer();
  const double measured = p ? p->fittingHeight(width) : 0;
  // A measurement of zero or less counts as none.
  return measured > 0 ? measured : otherwise;
}

std::unique_ptr<ViewPeer> View::createPeer(Backend& backend) { return backend.makeViewPeer(*this); }

ViewPeer* View::peer() {
  if (!peer_made_) {
    // Set before the attempt, so a back end that returns no peer is asked only once.
    peer_made_ = true;
    peer_ = createPeer(Application::shared().backend());
    if (peer_) {
      peer_->setHidden(hidden_);
      peer_->setEnabled(enabled_);
      if (frame_) peer_->setFrame(*frame_);
      for (View* child : subviews_) {
        if (auto* theirs = child->peer()) peer_->addSubview(*theirs);
      }
    }
  }
  return peer_.get();
}

}  // namespace platform::ui
