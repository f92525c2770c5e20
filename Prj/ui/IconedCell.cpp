/*
 * Keeps an optional image for each row and paints the name cell from it. Drawing looks up the row,
 * has the layout worked out, then paints icon and text. A row with no entry or no image starts its
 * text at the margin, while an empty image keeps the icon's space but paints nothing.
 */
#include "Prj/ui/IconedCell.h"

namespace ostrand {

using platform::ui::Rect;

void IconedCell::setImage(int row, std::optional<Image> image) { images_[row] = std::move(image); }

const std::optional<IconedCell::Image>* IconedCell::image(int row) const {
  auto it = images_.find(row);
  return it == images_.end() ? nullptr : &it->second;
}

IconedCell::Layout IconedCell::layoutFor(const Rect& frame, bool hasImage) {
  Layout layout;
  double text_x = frame.x + _MARGIN_X;
  if (hasImage) {
    layout.imageRect = Rect{frame.x + _MARGIN_X, frame.y, _ICON_SIZE_WIDTH, _ICON_SIZE_HEIGHT};
    // In a frame at x 0 and 100 wide, the text starts at 3 without an image; with one it starts at
    // 22 and has 78 left.
    text_x += _MARGIN_X + _ICON_SIZE_WIDTH;
  }
  layout.textRect = Rect{text_x, frame.y, frame.x + frame.width - text_x, frame.height};
  return layout;
}

void IconedCell::drawInteriorWithFrame(platform::ui::CellPainter& painter, const Rect& frame, int row,
                                       const std::string& text) const {
  const std::optional<Image>* entry = image(row);
  bool has_image = entry != nullptr && entry->has_value();
  Layout layout = layoutFor(frame, has_image);
  if (has_image && !(*entry)->isEmpty()) {
    // Centred vertically in rows taller than the icon.
    Rect icon = *layout.imageRect;
    // A row 20 high moves the 16-high icon down by 2.
    if (frame.height > _ICON_SIZE_HEIGHT) icon.y += (frame.height - _ICON_SIZE_HEIGHT) / 2;
    painter.drawFileIcon((*entry)->iconSource, icon);
  }
  painter.drawText(text, layout.textRect);
}

}  // namespace ostrand
