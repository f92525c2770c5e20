/*
 * Parses a transcript file line by line, and filters the result by kind.
 */
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <fstream>

namespace testsupport {

std::vector<nlohmann::json> readTranscript(const std::string& path, BadLines bad) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a bad line comes back as a discarded value, so the lines after it are
    // still read.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) {
      if (bad == BadLines::Fail) ADD_FAILURE() << "transcript line is not JSON: " << line;
      continue;
    }
    lines.push_back(std::move(value));
  }
  return lines;
}

std::vector<nlohmann::json> readTranscriptOf(const std::string& path, const std::string& kind, BadLines bad) {
  std::vector<nlohmann::json> lines;
  for (auto& line : readTranscript(path, bad)) {
    // value() throws on anything but an object, so that is tested first.
    if (line.is_object() && line.value("kind", "") == kind) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace testsupport
