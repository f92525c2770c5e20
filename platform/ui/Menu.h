// Menu items of the application menu: a title (with its string-table key),
// an action, and validation by the application's delegate before the item is
// offered, as the original validates its items each time a menu opens. The
// item that quits carries the terminate role, so a delegate can disable it
// while quitting is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class MenuItem {
 public:
  enum class Role { Plain, Terminate };
  using Action = std::function<void()>;
  using Validator = std::function<bool(const MenuItem&)>;

  explicit MenuItem(std::string title = {}, Role role = Role::Plain)
      : title_(std::move(title)), role_(role) {}

  const std::string& title() const { return title_; }
  const std::string& key() const { return key_; }
  void setTitle(std::string title, std::string key = {}) {
    title_ = std::move(title);
    key_ = std::move(key);
  }
  Role role() const { return role_; }
  void setAction(Action action) { action_ = std::move(action); }
  void setValidator(Validator validator) { validator_ = std::move(validator); }

  // Asks the validator (enabled when there is none).
  bool isEnabled() const { return !validator_ || validator_(*this); }
  // Runs the action when the item is enabled; answers whether it ran.
  bool performAction() const;

 private:
  std::string title_;
  std::string key_;
  Role role_;
  Action action_;
  Validator validator_;
};

class Menu {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}
  void addItem(MenuItem& item) { items_.push_back(&item); }
  const std::vector<MenuItem*>& items() const { return items_; }
  const std::string& title() const { return title_; }

 private:
  std::string title_;
  std::vector<MenuItem*> items_;  // owned by the controller that declares them
};

}  // namespace platform::ui
