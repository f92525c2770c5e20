// Drives the real windows the way a person would: finds the modal window on
// screen, saves a picture of it and clicks the button with the given title;
// saves pictures of any window. Pictures go to the folder named by
// OSTRAND_ARTIFACTS, else to the test's build folder.
#pragma once

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrand::testing {

inline std::string artifactsFolder() {
  const char* dir = std::getenv("OSTRAND_ARTIFACTS");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : OSTRAND_TEST_BINARY_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

inline bool savePicture(QWidget* widget, const std::string& name) {
  if (widget == nullptr) return false;
  QPixmap picture = widget->grab();
  return !picture.isNull() && picture.save(QString::fromStdString(artifactsFolder() + "/" + name), "PNG");
}

class ScreenDriver {
 public:
  struct Answer {
    std::string button;                     // the title to click
    std::string picture;                    // file name of the dialog's picture; empty for none
    std::function<void()> whileShown = {};  // runs before the click (pictures of other windows)
  };

  // Answers modal windows in order, looking ten times a second.
  explicit ScreenDriver(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(50);
  }

  std::vector<std::string> clicked;  // titles, in order
  std::vector<std::string> saved;    // pictures

 private:
  void look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || answers_.empty()) return;
    for (auto* button : modal->findChildren<QPushButton*>()) {
      if (!button->isVisible() || button->text().toStdString() != answers_.front().button) continue;
      Answer answer = answers_.front();
      answers_.pop_front();
      if (!answer.picture.empty() && savePicture(modal, answer.picture)) saved.push_back(answer.picture);
      if (answer.whileShown) answer.whileShown();
      clicked.push_back(answer.button);
      button->click();
      return;
    }
  }

  std::deque<Answer> answers_;
  QTimer timer_;
};

}  // namespace ostrand::testing
