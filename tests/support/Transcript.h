// The transcript (OSTRAND_TRANSCRIPT): one JSON object per line, each with
// its "kind", in the order the user saw them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

// What a line that does not parse does: skipped (a program still writing
// may have left half a line), or a failure of the running test as well.
enum class BadLines { Skip, Fail };

// Every line of the transcript file; a missing file has no lines.
std::vector<nlohmann::json> readTranscript(const std::string& path, BadLines bad = BadLines::Skip);
// Only the lines of one kind.
std::vector<nlohmann::json> readTranscriptOf(const std::string& path, const std::string& kind,
                                             BadLines bad = BadLines::Skip);

}  // namespace testsupport
