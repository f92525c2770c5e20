// The application's main menu, as far as our programs use it: the standard
// items of the application menu, whose titles come from the program's string
// table, and the validation that enables or disables each item (the
// delegate's validateMenuItem). Back ends do not draw it yet (desktops here
// have no global menu bar); its items still act when performed, so key
// equivalents and tests reach them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class Application;

class MenuItem {
 public:
  // The original's standard actions of the application menu.
  enum class Action { About, Preferences, Services, Hide, HideOthers, ShowAll, Terminate, Custom };

  MenuItem(Action action, std::string title) : action_(action), title_(std::move(title)) {}

  Action action() const { return action_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // For Action::Custom (and to replace a standard action's default).
  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

 private:
  friend class Menu;
  Action action_;
  std::string title_;
  bool enabled_ = true;
  std::function<void()> handler_;
};

class Menu {
 public:
  // The application menu with every standard item, titled in English until
  // the program sets its own titles.
  static Menu standardApplicationMenu(const std::string& application_name);

  MenuItem& add(MenuItem item);
  // nullptr when the menu has no item for the action.
  MenuItem* item(MenuItem::Action action);
  std::vector<MenuItem>& items() { return items_; }

  // Asks validate for each item and sets it enabled or not.
  void update(const std::function<bool(const MenuItem&)>& validate);
  // What choosing the item does; nothing when it is disabled. The standard
  // actions without a handler act on app: Terminate asks it to terminate,
  // Hide hides it, ShowAll unhides it.
  void perform(MenuItem& item, Application& app);

 private:
  std::vector<MenuItem> items_;
};

}  // namespace platform::ui
