// How long the ffmpeg command line takes to decode a movie to uyvy422 (into
// /dev/null): the yardstick of the decode and ingest benchmarks.
#pragma once

#include <string>
#include <vector>

namespace decode_test {

// inputOptions go before the input (-threads 1), outputOptions after it
// (-sws_flags neighbor). Seconds of wall-clock time; a failure is reported on
// standard error.
double commandLineDecodeSeconds(const std::string& movie, const std::vector<std::string>& inputOptions,
                                const std::vector<std::string>& outputOptions);

}  // namespace decode_test
