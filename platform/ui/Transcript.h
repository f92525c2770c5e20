// The transcript: a JSON-lines file (setting OSTRAND_TRANSCRIPT) of what the
// user saw, written by both back ends. Each line is one whole write(2) to a
// file opened for appending, so several processes (the installer and the
// programs it launches) can share one file without interleaving.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

// Appends one line; does nothing when OSTRAND_TRANSCRIPT is not set. The
// setting is read at each call so tests may point it elsewhere.
void writeTranscriptLine(const nlohmann::ordered_json& line);

// {"kind":"page","id":…}: a page of a tab view became the visible one.
void transcriptPage(std::string_view id);

// {"kind":"results","rows":[{"name":…,"result":…}]}: the result table shown.
void transcriptResults(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace platform::ui
