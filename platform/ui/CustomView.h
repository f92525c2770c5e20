// A view that draws itself (the original's NSView subclass with drawRect:):
// the back end calls drawRect with a graphics context whenever the view must
// be shown again; setNeedsDisplay asks for that. A back end that shows
// nothing (headless) never calls it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

struct Size {
  double width = 0;
  double height = 0;
};

// Calibrated RGB with alpha, each component in 0...1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

class GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;
  virtual void fillRect(const Rect& rect, const Color& color) = 0;
  // The whole picture of an image file, scaled into rect, replacing what is
  // below it (copy composition) at the opacity given.
  virtual void drawImage(const std::string& real_path, const Rect& rect, double opacity) = 0;
  // The picture's size in pixels, nothing when the file gives no picture.
  virtual std::optional<Size> imageSize(const std::string& real_path) = 0;
};

class CustomViewPeer : public ViewPeer {
 public:
  virtual void setNeedsDisplay() = 0;
};

class CustomView : public View {
 public:
  // bounds: the whole view, origin (0, 0).
  virtual void drawRect(GraphicsContext& context, const Rect& bounds) = 0;
  // The whole view is drawn again on the next turn of the toolkit's loop.
  void setNeedsDisplay();

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;
};

}  // namespace platform::ui
