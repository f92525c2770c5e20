// One clip played for an editor: a session of the plug-in kept open for
// sequential playback, restarted at the frame asked for when the editor
// jumps, and a few recent frames kept for its back-and-forth scrubbing.
// Knows nothing of any editor's framework; not thread-safe (its owner
// serialises the calls).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

// The clip's sound as delivered. Formats other than these are refused.
enum class SoundFormat { None, S16, S32, F32 };

struct ClipFacts {
  std::string name;
  int64_t frames = 0;  // in display order
  uint32_t timeScale = 0;
  int64_t rateNum = 0, rateDen = 1;  // frames per second, reduced
  int width = 0, height = 0;
  int sarNum = 1, sarDen = 1;
  bool progressive = true, topFieldFirst = true;
  // The delivered 'colr' tags (ISO/ITU code points); 0 when untagged.
  int primaries = 0, transfer = 0, matrix = 0;
  SoundFormat sound = SoundFormat::None;
  bool soundBigEndian = false;  // delivered so; handed on in the machine's order
  int soundRate = 0, soundChannels = 0;
  std::string firstTimecode;  // "HH:MM:SS:FF" (';' for drop frame); empty without one
  bool dropFrame = false;
  // The clip's metadata as (name, text) pairs, for people.
  std::vector<std::pair<std::string, std::string>> metadata;
};

struct ClipFrame {
  int64_t position = 0;
  std::vector<uint8_t> picture;  // YUYV 4:2:2, width × 2 bytes a row, no padding
  std::vector<uint8_t> sound;    // interleaved, machine order
  int soundFrames = 0;
  std::string timecode;
};

class ClipReader {
 public:
  // Nothing, with the reason in why, when path (a movie, or a card with a
  // clip name) is no clip of the plug-in or its first picture cannot be read.
  static std::unique_ptr<ClipReader> open(radhost::MIORADPlugin& plugin, const std::string& path,
                                          const std::string& clipName, std::string& why);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  const ClipFacts& facts() const { return facts_; }

  // The frame at position (0 is the clip's first). Nothing, with the reason
  // in why, past the end or when the plug-in fails to deliver it; after a
  // failure the clip ends before the failed frame (frames() is reduced).
  const ClipFrame* frame(int64_t position, std::string& why);

  // How many sessions were started: one for a clip played straight through.
  int sessionStarts() const { return starts_; }

  // Frames kept for scrubbing, and how far ahead a jump is read through
  // rather than started afresh.
  static constexpr size_t kCacheFrames = 12;
  static constexpr int64_t kReadThrough = 12;

 private:
  ClipReader() = default;
  bool startAt(int64_t position, std::string& why);
  // The next picture of the running session into a fresh cache entry.
  bool deliver(std::string& why);

  radhost::ClipRef clip_;
  radhost::MIORADIngestObject* session_ = nullptr;
  ClipFacts facts_;
  std::vector<int64_t> displayTimes_;  // of each frame, from the display start, in timeScale
  // The first sound sample of a frame: where a session started at that
  // frame starts its sound (the frame's time, rounded down); the end of the
  // sound for the position after the last frame.
  int64_t soundAt(int64_t position) const;
  // Sound delivered but not yet handed to a frame, from sample pendingAt_ on.
  std::vector<uint8_t> pending_;
  int64_t pendingAt_ = 0;
  bool running_ = false;
  int64_t next_ = 0;  // the position the running session delivers next
  int starts_ = 0;
  std::list<ClipFrame> cache_;  // most recent first
};

}  // namespace tavlo_host
