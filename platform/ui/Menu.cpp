/*
 * Builds the application menu, validates its items and carries them out. update() stores the
 * validator's answer in each item and perform() only reads that flag, so an item keeps its last
 * answer until the next update.
 */
#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"

namespace platform::ui {

Menu Menu::standardApplicationMenu(const std::string& application_name) {
  Menu menu;
  menu.add({MenuItem::Action::About, "About " + application_name});
  menu.add({MenuItem::Action::Preferences, "Preferences"});
  menu.add({MenuItem::Action::Services, "Services"});
  menu.add({MenuItem::Action::Hide, "Hide " + application_name});
  menu.add({MenuItem::Action::HideOthers, "Hide Others"});
  menu.add({MenuItem::Action::ShowAll, "Show All"});
  menu.add({MenuItem::Action::Terminate, "Quit " + application_name});
  return menu;
}

// The reference points into the vector: a later add may reallocate and leave it dangling.
MenuItem& Menu::add(MenuItem item) {
  items_.push_back(std::move(item));
  return items_.back();
}

MenuItem* Menu::item(MenuItem::Action action) {
  for (auto& item : items_) {
    if (item.action_ == action) return &item;
  }
  return nullptr;
}

void Menu::update(const std::function<bool(const MenuItem&)>& validate) {
  for (auto& item : items_) item.enabled_ = validate(item);
}

void Menu::perform(MenuItem& item, Application& app) {
  if (!item.enabled_) return;
  // A handler replaces the built-in action: Terminate with a handler does not reach app.terminate.
  if (item.handler_) {
    item.handler_();
    return;
  }
  switch (item.action_) {
    case MenuItem::Action::Terminate:
      app.terminate(0);
      break;
    case MenuItem::Action::Hide:
      app.hide();
      break;
    case MenuItem::Action::ShowAll:
      app.unhide();
      break;
    // The remaining actions do nothing without a handler.
    default:
      break;
  }
}

}  // namespace platform::ui
