// The banner of the invitation page: one picture on a fixed background. A
// picture that fits is drawn at its own size in the middle; a larger one is
// scaled down uniformly until it fits, centred along the other axis.
//
// Threads: main thread only, like every view.
#pragma once

#include <string>

#include "platform/ui/CustomView.h"

namespace ostrand {

inline constexpr double BC_RED = 250;
inline constexpr double BC_GREEN = 251;
inline constexpr double BC_BLUE = 253;
inline constexpr double BC_ALPHA = 1.0;
inline constexpr double RGB_MAX = 255;

class ZEPView : public platform::ui::CustomView {
 public:
  // Replaces the picture (a real path of an image file; empty for none) and
  // asks for the whole view to be drawn again.
  void zepImage(std::string image);
  const std::string& image() const { return image_; }

  void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& bounds) override;

  static platform::ui::Color backgroundColor() {
    return {BC_RED / RGB_MAX, BC_GREEN / RGB_MAX, BC_BLUE / RGB_MAX, BC_ALPHA};
  }
  // Where a picture of that size goes in a view of that size.
  static platform::ui::Rect placement(platform::ui::Size view, platform::ui::Size picture);

 private:
  std::string image_;
};

}  // namespace ostrand
