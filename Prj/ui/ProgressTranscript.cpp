#include "Prj/ui/ProgressTranscript.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/ui/Transcript.h"

namespace ostrand {

namespace {

constexpr std::chrono::milliseconds kLeastInterval{100};

struct Written {
  std::mutex mutex;
  std::map<std::string, double> values;
  std::chrono::steady_clock::time_point last{};
};

}  // namespace

void transcriptIndicator(const char* indicator, double value, const std::string& timeText) {
  static Written written;
  std::lock_guard lock(written.mutex);
  auto known = written.values.find(indicator);
  if (known != written.values.end() && known->second == value) return;
  auto now = std::chrono::steady_clock::now();
  bool edge = value <= 0 || value >= 100;
  if (!edge && now - written.last < kLeastInterval) return;
  written.values[indicator] = value;
  written.last = now;
  double rounded = std::round(value * 10) / 10;
  platform::ui::writeTranscriptLine(
      {{"kind", "progress"}, {"indicator", indicator}, {"value", rounded}, {"time", timeText}});
}

}  // namespace ostrand
