// What an import shows while it runs: on a terminal a bar per clip in
// progress and one for the whole card (frames, speed, time left), redrawn in
// place on standard error; elsewhere one line per finished clip; with --json
// JSON lines on standard output instead. Then the summary table.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavlo_host {

struct ClipOutcome {
  std::string name, clipID, source, movie, sidecar;
  int64_t frames = 0, expectedFrames = 0;
  double seconds = 0;   // of media
  double transfer = 0;  // wall-clock seconds the transfer took
  std::string timecodeIn, timecodeOut;
  // "ok", "failed", "interrupted", "not started", or "not a clip" (a movie the
  // plug-in does not list).
  std::string status = "not started";
  std::string reason;
  bool ok() const { return status == "ok"; }
};

nlohmann::json outcomeJson(const ClipOutcome& o);

class ImportProgress {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Style { Terminal, Lines, Json };
  ImportProgress(Style style, std::vector<std::string> names, std::vector<int64_t> expected);

  // Any thread.
  void started(size_t clip);
  void advanced(size_t clip, int64_t frames);
  void finished(size_t clip, const ClipOutcome& outcome);
  // The drawing thread: redraws (Terminal) or reports (Json) what changed.
  void draw();
  // After the last clip: the final bars and the summary.
  void summary(const std::vector<ClipOutcome>& outcomes, bool interrupted);

 private:
  struct Clip {
    std::string name;
    int64_t expected = 0, frames = 0;
    Clock::time_point start;
    bool running = false, done = false, shown = false;
    std::string finalLine;
  };
  std::string bar(const std::string& label, int64_t frames, int64_t expected, double seconds) const;
  void drawLocked();

  Style style_;
  mutable std::mutex mutex_;
  std::vector<Clip> clips_;
  Clock::time_point start_ = Clock::now();
  int drawnLines_ = 0;
  int64_t totalExpected_ = 0;
};

}  // namespace tavlo_host
