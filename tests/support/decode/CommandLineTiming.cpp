/*
 * Times one run of ffmpeg as a child process, so the figure includes program start-up and pixel
 * conversion as well as decoding.
 */
#include "decode_test/CommandLineTiming.h"

#include <chrono>
#include <cstdio>

#include "decode_test/Fixtures.h"

namespace decode_test {

double commandLineDecodeSeconds(const std::string& movie, const std::vector<std::string>& inputOptions,
                                const std::vector<std::string>& outputOptions) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
  argv.insert(argv.end(), {"-i", movie});
  argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
  argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "uyvy422", "-y", "/dev/null"});
  const auto start = std::chrono::steady_clock::now();
  // A failed run still yields its elapsed time, so the message is the one sign that the number
  // measures no complete decode.
  if (auto ran = runProgram(argv); !ran) std::fprintf(stderr, "%s\n", ran.error().c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace decode_test
