/*
 * Writes progress values to the transcript, holding back repeats and values that follow too
 * closely, by remembering the last line written for each indicator under a lock.
 */
#include "Prj/ui/ProgressTranscript.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/ui/Transcript.h"

namespace ostrand {

namespace {

constexpr std::chrono::milliseconds kLeastInterval{100};

struct Line {
  double value = 0;
  std::chrono::steady_clock::time_point at{};
};
struct Written {
  std::mutex mutex;
  std::map<std::string, Line> lines;  // the last line of each indicator
};

}  // namespace

void transcriptIndicator(const char* indicator, double value, const std::string& timeText) {
  static Written written;
  std::lock_guard lock(written.mutex);
  auto now = std::chrono::steady_clock::now();
  auto known = written.lines.find(indicator);
  // An indicator's first value has nothing to be compared with and is written at once.
  if (known != written.lines.end()) {
    if (known->second.value == value) return;
    bool edge = value <= 0 || value >= 100;
    // A held-back value is not remembered: after 40, a 41 at 50 ms is dropped and a 42 at 120 ms
    // is written.
    if (!edge && now - known->second.at < kLeastInterval) return;
  }
  written.lines[indicator] = Line{value, now};
  // One decimal is enough for the log: 33.333 becomes 33.3.
  double rounded = std::round(value * 10) / 10;
  platform::ui::writeTranscriptLine(
      {{"kind", "progress"}, {"indicator", indicator}, {"value", rounded}, {"time", timeText}});
}

}  // namespace ostrand
