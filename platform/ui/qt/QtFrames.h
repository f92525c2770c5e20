// Views with frames, on Qt widgets: a widget with a frame sits at that place
// in its parent and stays out of the parent's top-to-bottom layout, the way
// a window description places each control.
#pragma once

#include "platform/ui/Backend.h"

class QWidget;

namespace platform::ui {

// Marks widget as placed and moves it there (taking it out of a layout).
void placeWidget(QWidget* widget, const Rect& frame);
bool isPlaced(const QWidget* widget);
// Makes child a placed child of parent, keeping an explicit hide.
void adoptPlacedWidget(QWidget* parent, QWidget* child);

}  // namespace platform::ui
