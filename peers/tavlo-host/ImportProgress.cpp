/*
 * Turns per-clip frame counts into terminal bars, plain lines or JSON lines, then a closing table.
 * Workers report by clip index, which must lie within the list of names given at construction, and
 * one mutex guards the shared clip entries and the output. On a terminal, finishing a clip just
 * stores its closing line, and the next redraw prints it above the live bars. The JSON and plain
 * line styles print a finished clip at once instead. The summary counts from the outcomes it is
 * handed, not from the entries.
 */
#include "peers/tavlo-host/ImportProgress.h"

#include <algorithm>
#include <cmath>

using nlohmann::json;

namespace tavlo_host {

namespace {

double since(ImportProgress::Clock::time_point t) {
  return std::chrono::duration<double>(ImportProgress::Clock::now() - t).count();
}

// Rounds to whole seconds before splitting: 3725.4 becomes 3725 and prints as 1:02:05, 59.6 prints
// as 1:00. NaN and negative values give dashes, which is how bar() shows a time left it can't work
// out.
std::string clock(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

}  // namespace

// Here "duration" is the length of the media and "seconds" the wall-clock time of the transfer.
// Empty strings are left out as keys, so a reader must not expect them.
json outcomeJson(const ClipOutcome& o) {
  json j{{"clip", o.name},        {"status", o.status}, {"frames", o.frames},
         {"duration", o.seconds}, {"source", o.source}, {"seconds", o.transfer}};
  if (!o.clipID.empty()) j["clipID"] = o.clipID;
  if (!o.movie.empty()) j["movie"] = o.movie;
  if (!o.sidecar.empty()) j["sidecar"] = o.sidecar;
  if (!o.timecodeIn.empty()) j["timecodeIn"] = o.timecodeIn;
  if (!o.timecodeOut.empty()) j["timecodeOut"] = o.timecodeOut;
  if (!o.reason.empty()) j["reason"] = o.reason;
  return j;
}

ImportProgress::ImportProgress(Style style, std::vector<std::string> names, std::vector<int64_t> expected)
    : style_(style) {
  for (size_t i = 0; i < names.size(); ++i) {
    Clip c;
    c.name = std::move(names[i]);
    // A clip with no expected count gets 0, adds nothing to the card's total and shows an empty
    // bar while it runs.
    c.expected = i < expected.size() ? expected[i] : 0;
    totalExpected_ += c.expected;
    clips_.push_back(std::move(c));
  }
}

void ImportProgress::started(size_t i) {
  std::lock_guard lock(mutex_);
  clips_[i].running = true;
  clips_[i].start = Clock::now();
  if (style_ == Style::Json) {
    std::printf(
        "%s\n",
        json{{"event", "start"}, {"clip", clips_[i].name}, {"frames", clips_[i].expected}}.dump().c_str());
    std::fflush(stdout);
  }
}

void ImportProgress::advanced(size_t i, int64_t frames) {
  std::lock_guard lock(mutex_);
  // The count so far, not an increment: it replaces the last one. Nothing is printed until the
  // next draw.
  clips_[i].frames = frames;
}

void ImportProgress::finished(size_t i, const ClipOutcome& o) {
  std::lock_guard lock(mutex_);
  Clip& c = clips_[i];
  c.running = false;
  c.done = true;
  // The outcome's count replaces the last reported one, so the card total agrees with what was
  // finally transferred.
  c.frames = o.frames;
  const double seconds = o.transfer;
  if (o.ok()) {
    // The delivered count stands in for the expected one too, so the bar is full even if the
    // clip's expected count was different.
    c.finalLine = bar(c.name, c.frames, c.frames, seconds) + "  done";
  } else {
    c.finalLine = c.name + "  " + o.status + (o.reason.empty() ? "" : ": " + o.reason);
  }
  if (style_ == Style::Json) {
    json line = outcomeJson(o);
    line["event"] = "clip";
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  } else if (style_ == Style::Lines) {
    std::fprintf(stderr, "%s\n", c.finalLine.c_str());
    // Marks the line as printed, the same flag the terminal redraw uses to print it once.
    c.shown = true;
  }
}

// For 120 of 480 frames after 4 seconds: part is 0.25, so 6 of 24 cells are filled, the speed is
// 30 fps and the remaining 360 frames take 0:12. The speed is an average since the start, not a
// momentary one.
std::string ImportProgress::bar(const std::string& label, int64_t frames, int64_t expected,
                                double seconds) const {
  constexpr int kWidth = 24;
  const double part = expected > 0 ? std::clamp(double(frames) / double(expected), 0.0, 1.0) : 0.0;
  // Truncated rather than rounded, so the last cell fills only when the expected count is reached.
  const int filled = static_cast<int>(part * kWidth);
  const double fps = seconds > 0 ? frames / seconds : 0;
  // With no speed yet the time left is NaN, shown as dashes. Frames beyond the expected count are
  // held at zero remaining, not negative.
  const double left = fps > 0 ? double(std::max<int64_t>(expected - frames, 0)) / fps : NAN;
  char line[256];
  std::snprintf(line, sizeof line, "%-18.18s [%s%s] %6lld/%-6lld frames %7.1f fps  %s left", label.c_str(),
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), '-').c_str(),
                static_cast<long long>(frames), static_cast<long long>(expected), fps, clock(left).c_str());
  return line;
}

// The caller must hold mutex_. It is not recursive, so summary(), which already has it, calls this
// and not draw().
void ImportProgress::drawLocked() {
  int64_t total = 0;
  for (const Clip& c : clips_) total += c.frames;
  const double elapsed = since(start_);
  if (style_ == Style::Json) {
    for (const Clip& c : clips_) {
      if (!c.running) continue;
      const double s = since(c.start);
      std::printf("%s\n", json{{"event", "progress"},
                               {"clip", c.name},
                               {"frames", c.frames},
                               {"expected", c.expected},
                               {"fps", s > 0 ? c.frames / s : 0.0}}
                              .dump()
                              .c_str());
    }
    // The card's line counts the finished clips as well as the running ones, and its speed is
    // measured from construction.
    std::printf("%s\n", json{{"event", "progress"},
                             {"card", true},
                             {"frames", total},
                             {"expected", totalExpected_},
                             {"fps", elapsed > 0 ? total / elapsed : 0.0}}
                            .dump()
                            .c_str());
    std::fflush(stdout);
    return;
  }
  // The plain line style has nothing to redraw, as finished() has already printed its lines.
  if (style_ != Style::Terminal) return;
  std::string out;
  // Back over the bars drawn last time; finished clips stay above for good.
  if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "F";
  // Clears from the cursor to the end of the screen, so that fewer bars than last time leave no
  // old ones behind.
  out += "\x1b[J";
  drawnLines_ = 0;
  for (Clip& c : clips_) {
    // These lines are not counted in drawnLines_, so the next redraw moves up only as far as the
    // bars below them. With two clips running, that is three lines, the card's included.
    if (c.done && !c.shown) {
      out += c.finalLine + "\n";
      c.shown = true;
    }
  }
  for (const Clip& c : clips_) {
    if (!c.running) continue;
    out += bar(c.name, c.frames, c.expected, since(c.start)) + "\n";
    ++drawnLines_;
  }
  out += bar("card", total, totalExpected_, elapsed) + "\n";
  ++drawnLines_;
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

void ImportProgress::draw() {
  std::lock_guard lock(mutex_);
  drawLocked();
}

void ImportProgress::summary(const std::vector<ClipOutcome>& outcomes, bool interrupted) {
  std::lock_guard lock(mutex_);
  // One last redraw prints closing lines that no draw() has picked up yet, before the table
  // follows.
  if (style_ == Style::Terminal) drawLocked();
  int64_t frames = 0;
  size_t failed = 0, done = 0;
  // Whatever is not "ok" counts as failed here, including clips that were interrupted or not
  // started.
  for (const auto& o : outcomes) {
    frames += o.frames;
    if (o.ok())
      ++done;
    else
      ++failed;
  }
  const double elapsed = since(start_);
  const double fps = elapsed > 0 ? frames / elapsed : 0;
  if (style_ == Style::Json) {
    json list = json::array();
    for (const auto& o : outcomes) list.push_back(outcomeJson(o));
    std::printf("%s\n", json{{"event", "summary"},
                             {"clips", list},
                             {"imported", done},
                             {"failed", failed},
                             {"frames", frames},
                             {"seconds", elapsed},
                             {"fps", fps},
                             {"interrupted", interrupted}}
                            .dump()
                            .c_str());
    std::fflush(stdout);
    return;
  }
  std::vector<std::vector<std::string>> rows = {
      {"clip", "frames", "duration", "timecode in", "timecode out", "output", "status"}};
  for (const auto& o : outcomes) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f s", o.seconds);
    std::string status = o.status + (o.reason.empty() ? "" : ": " + o.reason);
    rows.push_back({o.name, std::to_string(o.frames), o.frames ? duration : "-", orDash(o.timecodeIn),
                    orDash(o.timecodeOut), orDash(o.movie), status});
  }
  // The last column keeps width 0 and is not padded, so a long failure reason doesn't widen the
  // table. The others are padded to their longest cell plus two spaces.
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (size_t i = 0; i + 1 < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  std::printf("%zu of %zu clips imported, %lld frames in %.1f s: %.1f frames per second%s\n", done,
              outcomes.size(), static_cast<long long>(frames), elapsed, fps,
              interrupted ? " (interrupted)" : "");
  std::fflush(stdout);
}

}  // namespace tavlo_host
