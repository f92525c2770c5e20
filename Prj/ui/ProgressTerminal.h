// A headless run's progress for the person who started it: on standard
// error, one line per item, and on a terminal a bar for the whole run
// redrawn in place (at most ten times a second) under those lines. A run on
// a toolkit shows its own window instead and prints nothing here.
#pragma once

#include <cstdio>
#include <string>

namespace ostrand {

class ProgressTerminal {
 public:
  // To `out`; a bar only when `terminal`, redrawn at most once per
  // `leastIntervalMs` (its empty and full values, and after an item's line,
  // at once).
  ProgressTerminal(std::FILE* out, bool terminal, long long leastIntervalMs = 100)
      : out_(out), terminal_(terminal), leastIntervalMs_(leastIntervalMs) {}
  // The one of the process: standard error, when the back end is headless.
  static ProgressTerminal* shared();

  // An item begins: its line ("Installing “Viewer”…").
  void itemStarted(const std::string& text);
  // The run's bar: its value (0 to 100) and the time left as the window says it.
  void runProgress(double value, const std::string& timeText);
  // The bar, cleared from its line once the run ends.
  void finish();

 private:
  void drawBar(bool force);
  std::FILE* out_;
  bool terminal_;
  long long leastIntervalMs_;
  bool barShown_ = false;
  double value_ = -1;
  std::string time_;
  long long lastDrawMs_ = 0;
};

}  // namespace ostrand
