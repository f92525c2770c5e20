// The application menu as a Qt menu bar: one menu with the items' titles.
// Each time it opens, willOpen validates the items and the actions take
// their titles and enabled states; while it is open the main run loop runs
// in its event-tracking mode, so only timers meant to run then keep firing.
#pragma once

#include <functional>

class QMenuBar;
class QWidget;

namespace platform::ui {

class Menu;
class MenuItem;

QMenuBar* makeQtMenuBar(Menu& menu, std::function<void()> willOpen, std::function<void(MenuItem&)> choose,
                        QWidget* parent);

}  // namespace platform::ui
