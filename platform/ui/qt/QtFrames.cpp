/*
 * Moves widgets to fixed frames outside their parent's layout and marks them with a property, so
 * that code adding them to a parent later can tell them from laid-out ones.
 */
#include "platform/ui/qt/QtFrames.h"

#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace platform::ui {
namespace {

constexpr const char* kPlacedProperty = "ostrandFrame";

int px(double points) { return static_cast<int>(std::lround(points)); }

}  // namespace

void placeWidget(QWidget* widget, const Rect& frame) {
  if (widget == nullptr) return;
  if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
    parent->layout()->removeWidget(widget);
  }
  widget->setProperty(kPlacedProperty, true);
  widget->setGeometry(px(frame.x), px(frame.y), px(frame.width), px(frame.height));
}

bool isPlaced(const QWidget* widget) {
  return widget != nullptr && widget->property(kPlacedProperty).toBool();
}

void adoptPlacedWidget(QWidget* parent, QWidget* child) {
  // Both are read first because setParent hides the widget and resets its position.
  bool explicitly_hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
  QRect geometry = child->geometry();
  child->setParent(parent);
  child->setGeometry(geometry);
  if (!explicitly_hidden) child->show();
}

}  // namespace platform::ui
