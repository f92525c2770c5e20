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

// The clip's sound as handed on, interleaved in the machine's order:
// unsigned 8-bit, signed 16-bit, signed 32-bit, 32-bit float.
enum class SoundFormat { None, U8, S16, S32, F32 };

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
  // As delivered: bits a sample (8 to 64), float or integer, signed or not,
  // the byte order. Handed on losslessly: signed 8-bit as unsigned (the top
  // bit flipped), 24-bit as 32-bit (shifted up by 8), 64-bit float as the
  // nearest 32-bit float (the only loss), in the machine's order.
  int soundBits = 0;
  bool soundFloat = false, soundSigned = true, soundBigEndian = false;
  int soundRate = 0, soundChannels = 0;
  // Why a sound track of the clip is not handed on (compressed, an unknown
  // sample format); empty when it is, or when there is none.
  std::string soundRefused;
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
  // The sound the session had delivered past this frame's end when it
  // delivered it (the plug-in's rounding runs up to a sample ahead), and
  // where that session started: a transfer from there that stops after this
  // frame carries the overhang too.
  std::vector<uint8_t> overhang;
  int overhangFrames = 0;
  int64_t sessionFrom = 0;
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
  // The frame at startFrom (the editor's in point) is always one a session
  // started there delivered, so that a range played from its in point
  // comes from the session a transfer of that range runs.
  const ClipFrame* frame(int64_t position, std::string& why, int64_t startFrom = -1);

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
  int64_t next_ = 0;         // the position the running session delivers next
  int64_t sessionFrom_ = 0;  // where the running session started
  int starts_ = 0;
  std::list<ClipFrame> cache_;  // most recent first
};

}  // namespace tavlo_host
