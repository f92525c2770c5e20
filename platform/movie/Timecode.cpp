/*
 * Converts timecode labels to frame numbers and back, and formats them as text. Both directions
 * use dropPerMinute, the number of labels skipped in a dropping minute and zero without the drop
 * flag, so they stay inverse only if they change together.
 */
#include "platform/movie/Timecode.h"

#include <cstdio>

namespace platform::movie {

namespace {
int64_t dropPerMinute(const TimecodeDefinition& def) {
  return def.dropFrame() ? (def.numFrames + 7) / 15 : 0;
}
}  // namespace

int64_t timecodeToFrameNumber(const TimecodeDefinition& def, const TimecodeRecord& rec) {
  const int64_t nf = def.numFrames;
  int64_t minutes = int64_t(rec.hours) * 60 + rec.minutes;
  int64_t frame = (minutes * 60 + rec.seconds) * nf + rec.frames;
  // At 30 fps, 00:01:00;02 is label 1802, less 2 for the one dropping minute: frame 1800.
  return frame - dropPerMinute(def) * (minutes - minutes / 10);
}

TimecodeRecord frameNumberToTimecode(const TimecodeDefinition& def, int64_t frame) {
  TimecodeRecord rec;
  const int64_t nf = def.numFrames;
  // A zero frame count would divide by zero below, so it yields the all-zero record, as a negative
  // frame does.
  if (nf == 0 || frame < 0) return rec;
  const int64_t drop = dropPerMinute(def);
  if (drop) {
    // These are real frames, 17982 in ten minutes and 1798 in a dropping minute at 30 fps. Frame
    // 1800 gets 2 skipped labels back, and 1802 splits into 1 minute and 2 frames.
    const int64_t perTen = nf * 600 - drop * 9;
    const int64_t perMinute = nf * 60 - drop;
    int64_t tens = frame / perTen;
    int64_t r = frame % perTen;
    // The first minute of ten keeps every label; the others drop the first ones.
    if (r >= nf * 60) frame += drop * ((r - nf * 60) / perMinute + 1);
    frame += drop * 9 * tens;
  }
  int64_t totalSeconds = frame / nf;
  int64_t hours = totalSeconds / 3600;
  if (def.flags & kTC24HourMax) hours %= 24;
  rec.frames = static_cast<uint8_t>(frame % nf);
  rec.seconds = static_cast<uint8_t>(totalSeconds % 60);
  rec.minutes = static_cast<uint8_t>((totalSeconds / 60) % 60);
  rec.hours = static_cast<uint8_t>(hours);
  return rec;
}

std::string timecodeToString(const TimecodeDefinition& def, const TimecodeRecord& rec) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", rec.hours, rec.minutes, rec.seconds,
                def.dropFrame() ? ';' : ':', rec.frames);
  return buf;
}

}  // namespace platform::movie
