/*
 * Prints item lines and a run bar that is redrawn in place on one terminal line. The stored value
 * and time let the bar be drawn again after an item's line has displaced it; a value of -1 means
 * no bar is due. Item lines are printed even when the output is not a terminal, the bar is not.
 */
#include "Prj/ui/ProgressTerminal.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Backend.h"

namespace ostrand {

namespace {

constexpr int kBarWidth = 30;

// A steady clock, so a change of the system time cannot disturb the redraw interval.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Null on any back end but the headless one, so callers test the pointer before use.
ProgressTerminal* ProgressTerminal::shared() {
  // Decided once: the back end does not change during a run.
  static ProgressTerminal* terminal = []() -> ProgressTerminal* {
    if (platform::ui::Application::shared().backend().name() != "headless") return nullptr;
    static ProgressTerminal instance(stderr, ::isatty(STDERR_FILENO) == 1);
    return &instance;
  }();
  return terminal;
}

void ProgressTerminal::itemStarted(const std::string& text) {
  // The bar's line gives way to the item's, and is drawn again below it.
  if (barShown_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", text.c_str());
  barShown_ = false;
  if (terminal_ && value_ >= 0) drawBar(true);
  std::fflush(out_);
}

void ProgressTerminal::runProgress(double value, const std::string& timeText) {
  if (!terminal_) return;
  // Value and time are stored even if the interval holds the drawing back, so the next redraw
  // shows the latest ones.
  const bool changed = value != value_ || timeText != time_;
  value_ = value;
  time_ = timeText;
  if (changed) drawBar(value <= 0 || value >= 100);
}

void ProgressTerminal::finish() {
  if (!terminal_) return;
  if (barShown_) {
    // Forced, so a last value held back by the interval still appears before the line is ended.
    drawBar(true);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  barShown_ = false;
  // Keeps the next run's first item line from bringing back this run's bar.
  value_ = -1;
}

void ProgressTerminal::drawBar(bool force) {
  const long long now = nowMs();
  if (!force && now - lastDrawMs_ < leastIntervalMs_) return;
  lastDrawMs_ = now;
  const double value = std::clamp(value_, 0.0, 100.0);
  // A value of 50 gives 15 filled places and 15 dashes.
  const int filled = static_cast<int>(std::lround(value / 100 * kBarWidth));
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  // Returns to the line's start and erases it, so a shorter time text leaves no remains.
  std::fprintf(out_, "\r\033[K[%s] %3.0f%%  %s", bar.c_str(), value, time_.c_str());
  std::fflush(out_);
  barShown_ = true;
}

}  // namespace ostrand
