/*
 * Builds a one-menu bar from the model's items and keeps it in step by index: a click passes the
 * item at that index to choose, and each opening refreshes titles and enabled states. The menu is
 * held by reference and must outlive the bar.
 */
#include "platform/ui/qt/QtMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

QMenuBar* makeQtMenuBar(Menu& menu, std::function<void()> willOpen, std::function<void(MenuItem&)> choose,
                        QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  QMenu* qmenu = bar->addMenu("Ostrand");
  std::vector<QAction*> actions;
  for (size_t i = 0; i < menu.items().size(); ++i) {
    MenuItem& item = menu.items()[i];
    if (item.action() == MenuItem::Action::Terminate) qmenu->addSeparator();
    QAction* action = qmenu->addAction(QString::fromStdString(item.title()));
    // The index is captured, not the item, and checked again at click time in case the list has
    // become shorter.
    QObject::connect(action, &QAction::triggered, [&menu, i, choose] {
      if (choose && i < menu.items().size()) choose(menu.items()[i]);
    });
    actions.push_back(action);
  }
  // Shared by the two handlers below: showing the menu enters the tracking mode, hiding it leaves
  // again.
  auto tracking = std::make_shared<std::optional<RunLoop::ModeScope>>();
  QObject::connect(qmenu, &QMenu::aboutToShow, [&menu, actions, willOpen, tracking] {
    if (willOpen) willOpen();
    // Titles are set after the menu is built (start-up reads them from the
    // string table), so they are refreshed along with the validation.
    for (size_t i = 0; i < actions.size() && i < menu.items().size(); ++i) {
      actions[i]->setText(QString::fromStdString(menu.items()[i].title()));
      actions[i]->setEnabled(menu.items()[i].isEnabled());
    }
    tracking->emplace(RunLoop::main(), RunLoop::Mode::EventTracking);
  });
  QObject::connect(qmenu, &QMenu::aboutToHide, [tracking] { tracking->reset(); });
  return bar;
}

}  // namespace platform::ui
