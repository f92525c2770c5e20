// Views: the controls of a window, kept as plain state so that application
// code reads and writes them like the original's outlets whether or not
// anything is on screen. A view does not own its subviews (like outlets,
// they belong to the controller that declares them, which must keep them
// alive as long as the window that shows them).
//
// Threads: views belong to the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {

class View {
 public:
  View() = default;
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  void addSubview(View& child);
  const std::vector<View*>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  Window* window() const;

  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  void setFrame(Rect frame);
  const std::optional<Rect>& frame() const { return frame_; }
  // The height this view's text needs at `width` on the back end, or
  // `otherwise` when the back end does not measure: a window grows its
  // controls by it to fit a text it did not know when it was laid out.
  double fittingHeight(double width, double otherwise);

  // The back end's peer, made (with its subviews' peers) on first use;
  // nullptr when the back end shows nothing.
  ViewPeer* peer();

  // Expires when the view is destroyed: work queued for later (an
  // unattended click) checks it before touching the view.
  std::weak_ptr<const void> lifetime() const { return lifetime_; }

 protected:
  // Makes the peer and gives it this view's own state (not the subviews').
  virtual std::unique_ptr<ViewPeer> createPeer(Backend& backend);
  // The peer when it has been made, for forwarding a change.
  ViewPeer* madePeer() const { return peer_.get(); }

 private:
  friend class Window;
  std::vector<View*> subviews_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;  // set on a window's content view only
  bool hidden_ = false;
  bool enabled_ = true;
  std::optional<Rect> frame_;
  bool peer_made_ = false;
  std::unique_ptr<ViewPeer> peer_;
  std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

}  // namespace platform::ui
