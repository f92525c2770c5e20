/*
 * Draws a named picture centred on the background colour, shrunk to fit but never enlarged. An
 * image without a known size leaves just the background.
 */
#include "Prj/registration/ZEPView.h"

namespace ostrand {

namespace ui = platform::ui;

void ZEPView::zepImage(std::string image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

ui::Rect ZEPView::placement(ui::Size view, ui::Size picture) {
  const double W = view.width, H = view.height, w = picture.width, h = picture.height;
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  if (W >= w && H >= h) return {(W - w) / 2, (H - h) / 2, w, h};
  // The tighter direction sets the scale: a 400 by 100 picture in a 200 by 100 view becomes 200 by
  // 50, placed at y 25.
  if (W / w <= H / h) {
    double height = h * W / w;
    return {0, (H - height) / 2, W, height};
  }
  double width = w * H / h;
  return {(W - width) / 2, 0, width, H};
}

void ZEPView::drawRect(ui::GraphicsContext& context, const ui::Rect& bounds) {
  context.fillRect(bounds, backgroundColor());
  auto size = context.imageSize(image_);
  if (!size) return;
  ui::Rect where = placement({bounds.width, bounds.height}, *size);
  where.x += bounds.x;
  where.y += bounds.y;
  context.drawImage(image_, where, 1.0);
}

}  // namespace ostrand
