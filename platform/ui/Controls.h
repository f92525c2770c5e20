// The simple controls: text fields (labels, editable fields and scrolling
// text), buttons (push, radio, check box), progress indicators and image
// views. Each keeps its value; the peer shows it.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

class TextField : public View {
 public:
  enum class Kind { Label, Editable, ScrollingText };
  explicit TextField(Kind kind = Kind::Label, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text);
  // The font of the whole text, by family and point size; an empty family
  // (the default) means the toolkit's own.
  void setFont(std::string family, double points);
  const std::string& fontFamily() const { return font_family_; }
  double fontSize() const { return font_size_; }
  // From the peer: the user typed.
  void userChangedText(std::string text) { text_ = std::move(text); }

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  Kind kind_;
  std::string text_;
  std::string font_family_;
  double font_size_ = 0;
};

class Button : public View {
 public:
  enum class Kind { Push, Radio, CheckBox };
  using Action = std::function<void(Button&)>;
  explicit Button(std::string title = {}, std::string key = {}, Kind kind = Kind::Push)
      : kind_(kind), title_(std::move(title)), key_(std::move(key)) {}

  Kind kind() const { return kind_; }
  const std::string& title() const { return title_; }
  // The string-table key of the title, so an answer may name the button by it.
  const std::string& key() const { return key_; }
  void setTitle(std::string title, std::string key = {});
  void setAction(Action action) { action_ = std::move(action); }
  // The window's default button answers the Return key (and an unattended
  // run that has no answer left).
  void setDefault(bool is_default) { default_ = is_default; }
  bool isDefault() const { return default_; }
  // Radio buttons and check boxes.
  bool isOn() const { return on_; }
  void setOn(bool on);

  // What a click does: a radio button turns on (its siblings off), a check
  // box toggles, then the action runs. Does nothing while disabled.
  void performClick();

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  Kind kind_;
  std::string title_;
  std::string key_;
  Action action_;
  bool default_ = false;
  bool on_ = false;
};

class ProgressIndicator : public View {
 public:
  void setMaxValue(double value);
  void setDoubleValue(double value);
  void setIndeterminate(bool indeterminate);
  void startAnimation();
  void stopAnimation();
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  double doubleValue() const { return value_; }
  bool isIndeterminate() const { return indeterminate_; }
  bool isAnimating() const { return animating_; }

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  ProgressPeer* progressPeer() const { return static_cast<ProgressPeer*>(madePeer()); }
  double min_ = 0;
  double max_ = 100;
  double value_ = 0;
  bool indeterminate_ = false;
  bool animating_ = false;
};

class ImageView : public View {
 public:
  // A real path of an image file; empty for no image.
  void setImagePath(std::string real_path);
  const std::string& imagePath() const { return path_; }

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  std::string path_;
};

}  // namespace platform::ui
