/*
 * Runs the open panel through the back end and decides which items on disk count as applications
 * or as acceptable choices. runModal hands over the request, writes the answer to the transcript
 * and keeps the chosen path. The free functions work on real paths, except
 * desktopApplicationsFolder, which searches real folders but returns a logical one.
 */
#include "platform/ui/OpenPanel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transcript.h"

namespace platform::ui {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 may be as plain char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Carriage returns are stripped too, so lines ending in CR LF compare equal to plain ones.
std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool isApplicationBundle(const std::string& real_path) {
  std::error_code ec;
  // The error_code overloads turn an unreadable path into false instead of an exception.
  return lower(pathExtension(real_path)) == "app" && std::filesystem::is_directory(real_path, ec) &&
         std::filesystem::is_regular_file(real_path + "/Contents/Info.plist", ec);
}

bool desktopEntryIsApplication(std::string_view text) {
  // Only the "Desktop Entry" group counts; actions and other groups may carry
  // their own Type lines.
  bool in_entry = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string line = trim(std::string(text.substr(0, end)));
    // A last line without a newline leaves an empty view, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with("[")) {
      // Any other header, such as "[Desktop Action New]", closes the group again.
      in_entry = line == "[Desktop Entry]";
    } else if (in_entry && line.starts_with("Type")) {
      auto eq = line.find('=');
      // The whole key is compared because the prefix test also lets "Types=" through; "Type =
      // Application" passes. The first Type line in the group decides.
      if (eq != std::string::npos && trim(line.substr(0, eq)) == "Type") {
        return trim(line.substr(eq + 1)) == "Application";
      }
    }
  }
  return false;
}

bool isDesktopApplication(const std::string& real_path) {
  std::error_code ec;
  if (pathExtension(real_path) != "desktop" || !std::filesystem::is_regular_file(real_path, ec)) return false;
  // Desktop entries are small; anything larger is not one we would launch.
  auto text = readTextFile(real_path, kMaxDesktopEntryBytes);
  return text && desktopEntryIsApplication(*text);
}

bool isApplication(const std::string& real_path) {
  return isApplicationBundle(real_path) || isDesktopApplication(real_path);
}

bool openPanelAccepts(const OpenPanelRequest& request, const std::string& real_path) {
  std::error_code ec;
  if (!std::filesystem::exists(real_path, ec)) return false;
  bool is_dir = std::filesystem::is_directory(real_path, ec);
  // Without a type list every file is accepted, but a folder only if directories may be chosen.
  if (request.allowedTypes.empty()) return !is_dir || request.canChooseDirectories;
  for (const auto& type : request.allowedTypes) {
    if (type == "app") {
      // canChooseDirectories is not consulted here, because an application bundle is itself a
      // folder.
      if (isApplication(real_path)) return true;
    } else if (lower(pathExtension(real_path)) == lower(type) && (!is_dir || request.canChooseDirectories)) {
      return true;
    }
  }
  return false;
}

std::string desktopApplicationsFolder() {
  std::vector<std::string> folders;
  auto addEach = [&folders](const char* list, const char* fallback) {
    std::string text = list && *list ? list : fallback;
    // Splits at colons: "/a:/b" has size 5, so the pieces start at 0 and 3, and at = 6 ends the
    // loop. Empty and relative pieces are dropped below.
    for (size_t at = 0; at <= text.size();) {
      size_t colon = std::min(text.find(':', at), text.size());
      if (std::string dir = text.substr(at, colon - at); dir.starts_with("/"))
        folders.push_back(standardizePath(appendPathComponent(dir, "applications")));
      at = colon + 1;
    }
  };
  addEach(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
  // The temporary fallback string lives until the call returns, and addEach copies what it needs.
  addEach(std::getenv("XDG_DATA_HOME"), appendPathComponent(homeFolder(), ".local/share").c_str());
  std::string first_existing;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(realPath(folder), ec);
    // A folder that is missing or cannot be opened is skipped and does not count as the first
    // existing one.
    if (ec) continue;
    if (first_existing.empty()) first_existing = folder;
    for (const auto& entry : entries) {
      if (isApplication(entry.path().string())) return folder;
    }
  }
  return first_existing;
}

int OpenPanel::runModal() {
  // Cleared first, so a cancelled run does not leave the previous choice in filename().
  filename_.clear();
  std::optional<std::string> chosen;
  {
    // The inner block ends the modal mode as soon as the panel returns, before the transcript is
    // written.
    RunLoop::ModeScope modal(RunLoop::main(), RunLoop::Mode::Modal);
    chosen = Application::shared().backend().runOpenPanel(request_);
  }
  writeTranscriptLine({{"kind", "panel"},
                       {"title", request_.title},
                       {"directory", request_.directory},
                       {"types", request_.allowedTypes},
                       {"answer", chosen ? *chosen : std::string("Cancel")}});
  if (!chosen) return kCancelButton;
  filename_ = *chosen;
  return kOKButton;
}

int OpenPanel::runModalForDirectory(std::string logical_dir, const std::string& /*file*/,
                                    std::vector<std::string> types) {
  setDirectory(std::move(logical_dir));
  setAllowedFileTypes(std::move(types));
  return runModal();
}

}  // namespace platform::ui
