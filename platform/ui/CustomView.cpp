/*
 * Passes redraw requests of a self-drawing view to its peer, when there is one, and supplies a
 * Backend factory that makes no peer.
 */
#include "platform/ui/CustomView.h"

#include "platform/ui/Backend.h"

namespace platform::ui {

void CustomView::setNeedsDisplay() {
  if (auto* p = static_cast<CustomViewPeer*>(madePeer())) p->setNeedsDisplay();
}

std::unique_ptr<ViewPeer> CustomView::createPeer(Backend& backend) {
  return backend.makeCustomViewPeer(*this);
}

}  // namespace platform::ui

namespace platform::ui {

std::unique_ptr<CustomViewPeer> Backend::makeCustomViewPeer(CustomView&) { return nullptr; }

}  // namespace platform::ui
