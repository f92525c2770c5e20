// The application menu as a Qt menu bar: one menu with the items' titles,
// each item asked whether it is enabled every time the menu opens (as the
// original validates its items), and the main run loop in its event-tracking
// mode while the menu is open, so only timers meant to run then keep firing.
#pragma once

class QMenuBar;
class QWidget;

namespace platform::ui {

class Menu;

QMenuBar* makeQtMenuBar(Menu& menu, QWidget* parent);

}  // namespace platform::ui
