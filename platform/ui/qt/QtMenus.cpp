#include "platform/ui/qt/QtMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

QMenuBar* makeQtMenuBar(Menu& menu, QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  QMenu* qmenu = bar->addMenu(QString::fromStdString(menu.title()));
  std::vector<std::pair<QAction*, MenuItem*>> actions;
  for (MenuItem* item : menu.items()) {
    QAction* action = qmenu->addAction(QString::fromStdString(item->title()));
    if (item->role() == MenuItem::Role::Terminate) qmenu->insertSeparator(action);
    QObject::connect(action, &QAction::triggered, [item] { item->performAction(); });
    actions.emplace_back(action, item);
  }
  auto tracking = std::make_shared<std::optional<RunLoop::ModeScope>>();
  QObject::connect(qmenu, &QMenu::aboutToShow, [actions, tracking] {
    // Titles are set after the menu is built (start-up reads them from the
    // string table), so they are refreshed along with the validation.
    for (const auto& [action, item] : actions) {
      action->setText(QString::fromStdString(item->title()));
      action->setEnabled(item->isEnabled());
    }
    tracking->emplace(RunLoop::main(), RunLoop::Mode::EventTracking);
  });
  QObject::connect(qmenu, &QMenu::aboutToHide, [tracking] { tracking->reset(); });
  return bar;
}

}  // namespace platform::ui
