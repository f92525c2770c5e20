// Movies made at test time with the ffmpeg command line, and the command
// line's own decoding of them as the reference pictures. Programs are run
// directly (no shell), with their output read through a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/decode/UyvyConverter.h"
#include "platform/foundation/Result.h"
#include "tests/support/TempDir.h"

namespace decode_test {

using Bytes = std::vector<uint8_t>;

// Runs argv[0] found on PATH; stdout is collected into out (when given) and
// stderr is dropped. Fails unless the program exits with status 0.
platform::Status runProgram(const std::vector<std::string>& argv, Bytes* out = nullptr);

struct MovieSpec {
  int width = 184;  // not a multiple of 16: the converters' tails run too
  int height = 136;
  int frames = 30;
  int rate = 25;
  int bFrames = 0;  // x264's -bf
  int gop = 12;     // frames between sync samples
  std::string preset = "medium";
  std::string filter;   // an ffmpeg filter over the test pattern ("noise=..."); empty: none
  std::string bitrate;  // "30M": that constant bit rate; empty: the encoder's choice
};

// A fresh folder of the test-support library, removed with the object.
class TempFolder : public testsupport::TempDir {
 public:
  TempFolder() : TempDir("decode-") {}
  std::string file(const std::string& name) const { return *this / name; }
};

// H.264 in a QuickTime movie, from ffmpeg's test pattern.
platform::Status makeMovie(const std::string& path, const MovieSpec& spec);

// Every picture of the movie as the command line decodes it to uyvy422, back
// to back. inputOptions go before the input (-threads 1), outputOptions
// after it (-sws_flags neighbor).
platform::Result<Bytes> referencePictures(const std::string& path,
                                          const std::vector<std::string>& inputOptions = {},
                                          const std::vector<std::string>& outputOptions = {});

// The command line's conversion options that match a session's.
std::vector<std::string> matchingScalerOptions(platform::decode::ChromaUpsampling chroma);

// Rewrites, in place and at the same size, the movie's sequence parameter set
// so that its VUI carries no bitstream restriction (and so no reordering
// depth): the flag is cleared and the set ends right there with its stop bit,
// the freed bits zero. The slices are untouched, so the pictures are the same.
platform::Status removeBitstreamRestriction(const std::string& path);

}  // namespace decode_test
