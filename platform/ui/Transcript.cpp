/*
 * Appends JSON lines to the file named by the OSTRAND_TRANSCRIPT setting; an unset or empty
 * setting turns this off. The file is opened and closed for each line, and failures are logged,
 * not reported to the caller.
 */
#include "platform/ui/Transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace platform::ui {

void writeTranscriptLine(const nlohmann::ordered_json& line) {
  auto path = settings().string("OSTRAND_TRANSCRIPT");
  if (!path || path->empty()) return;
  // Invalid UTF-8 in a text must not lose the line: replace it.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  // O_APPEND puts each write at the current end of the file, so existing lines are kept.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    logFormat(LogLevel::Warning, "transcript %s cannot be opened: %s", *path, std::strerror(errno));
    return;
  }
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // A short write is logged but not continued.
  if (written != static_cast<ssize_t>(text.size())) {
    logFormat(LogLevel::Warning, "transcript %s: wrote %d of %d bytes", *path, static_cast<int>(written),
              static_cast<int>(text.size()));
  }
  ::close(fd);
}

void transcriptPage(std::string_view id) { writeTranscriptLine({{"kind", "page"}, {"id", std::string(id)}}); }

void transcriptResults(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Created as an array explicitly, so that no rows give [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [name, result] : rows) list.push_back({{"name", name}, {"result", result}});
  writeTranscriptLine({{"kind", "results"}, {"rows", list}});
}

}  // namespace platform::ui
