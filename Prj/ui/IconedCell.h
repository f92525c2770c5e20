// The result table's name cell: a text cell with an image drawn before the
// text. The image is set for each row when the table asks for the row's value
// (the controller decides the icon source); an empty image still takes its
// place, so every name starts at the same indent.
//
// Threads: main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/TableView.h"

namespace ostrand {

inline constexpr double _ICON_SIZE_WIDTH = 16;
inline constexpr double _ICON_SIZE_HEIGHT = 16;
inline constexpr double _MARGIN_X = 3;

class IconedCell {
 public:
  // The cell's image: the file-system icon of a real path, or an empty image
  // of size zero (empty path).
  struct Image {
    std::string iconSource;
    bool isEmpty() const { return iconSource.empty(); }
  };

  void setImage(int row, std::optional<Image> image);
  const std::optional<Image>* image(int row) const;
  void clear() { images_.clear(); }

  // Where the image and the text go inside frame (vertical axis down).
  struct Layout {
    std::optional<platform::ui::Rect> imageRect;
    platform::ui::Rect textRect;
  };
  static Layout layoutFor(const platform::ui::Rect& frame, bool hasImage);

  void drawInteriorWithFrame(platform::ui::CellPainter& painter, const platform::ui::Rect& frame, int row,
                             const std::string& text) const;

 private:
  std::map<int, std::optional<Image>> images_;
};

}  // namespace ostrand
