// MITool: links, group and mode fixes, extraction, locked items, sizes, free
// space and alias data.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Prj/engine/StopSignals.h"
#include "Prj/services/MITool.h"
#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/Alias.h"
#include "platform/workspace/FileFlags.h"
#include "platform/workspace/FileManager.h"
#include "platform/workspace/TreeWalk.h"

namespace {

// Invalid UTF-8 in a tool's output becomes U+FFFD, as a lenient decoder does,
// so the text can always be shown.
std::string asUtf8(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid && length == 2) valid = c >= 0xC2;
    if (valid) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool isSymbolicLink(const std::string& real) {
  struct stat st {};
  return ::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The recursive fixes start only from an item inside the system root
// reached without a link, and never from a link; below it the tools do not
// follow links.
bool mayFix(const std::string& logical, const std::string& real) {
  auto checked = platform::checkBeneath(platform::systemRoot(), real, false, false);
  // Nothing there (a folder missing on the way) holds no link: the tool
  // finds nothing to fix, and says so.
  if (checked || ((checked.errorCode() == ENOENT || checked.errorCode() == ENOTDIR) && !real.empty()))
    return true;
  platform::logFormat(platform::LogLevel::Error, "fixing %s refused: %s", logical, checked.error());
  return false;
}

std::string mappedIfAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/' ? platform::realPath(path) : path;
}

}  // namespace

void MITool::createSymbolicLink(const std::string& target, const std::string& linkPath) {
  auto ln = platform::toolProgram("/bin/ln");
  if (!ln) return;
  // Not waited for: the link may appear a moment later.
  auto child = platform::spawnProgram(
      *ln, {"-s", "--", mappedIfAbsolute(target), platform::realPath(linkPath)}, platform::SpawnOptions{});
  if (child) platform::reapInBackground(child->pid);
}

void MITool::logToolRun(const platform::Result<platform::ToolRun>& run, const std::string& purpose) {
  if (!run) {
    platform::logFormat(platform::LogLevel::Warning, "%s: %s", purpose, run.error());
  } else if (run->exitStatus != 0) {
    platform::logFormat(platform::LogLevel::Warning, "%s: the tool ended with %d: %s", purpose,
                        run->exitStatus, run->errors);
  }
}

// The group and mode fixes change what is really there: a link is left as it
// is (the tree walks below do not descend through links either), so that a
// link planted in an installed folder never hands its target to the fix.
void MITool::changeGroup(const std::string& path) {
  std::string real = platform::realPath(path);
  if (isSymbolicLink(real) || !mayFix(path, real)) return;
  logToolRun(platform::runTool("/usr/bin/chgrp", {"-R", "-P", platform::administratorGroup(), "--", real}),
             "the group of " + path);
}

void MITool::changePermission(const std::string& path) {
  std::string real = platform::realPath(path);
  if (isSymbolicLink(real) || !mayFix(path, real)) return;
  logToolRun(platform::runTool("/bin/chmod", {"-R", "775", "--", real}), "the permissions of " + path);
}

std::vector<std::string> MITool::extractArguments(const std::string& archive, const std::string& folder,
                                                  uint64_t maxBytes) {
  std::vector<std::string> args = {"-x", "-k", "--rsrc"};
  if (maxBytes > 0) args.insert(args.end(), {"--max-bytes", std::to_string(maxBytes)});
  args.insert(args.end(), {"--", platform::realPath(archive), platform::realPath(folder)});
  return args;
}

std::string MITool::extractFile(const std::string& archive, const std::string& folder, uint64_t maxBytes) {
  auto run = platform::runTool("/usr/bin/ditto", extractArguments(archive, folder, maxBytes),
                               [] { return ostrand::stopSignal() != 0; });
  // A tool that cannot start has extracted nothing: that is an error text
  // too, never the empty text of success.
  if (!run) return "ditto: " + run.error();
  if (run->stopped) {
    // The tool removes its hidden files on SIGTERM; one that had to be
    // killed could not.
    removeUnfinishedParts(folder, run->pid);
    return "ditto: the extraction was stopped";
  }
  std::string text = asUtf8(run->errors);
  if (run->exitStatus == 0) {
    if (!text.empty())
      platform::logFormat(platform::LogLevel::Notice, "extracting %s: %s",
                          platform::lastPathComponent(archive), text);
    return {};
  }
  // A tool killed half-way may have left a partial file and no word about
  // it: its silence is no success.
  return text.empty() ? "ditto: " + endingText(*run) : text;
}

void MITool::removeUnfinishedParts(const std::string& folder, pid_t pid) {
  namespace fs = std::filesystem;
  const std::string prefix = pid > 0 ? ".ditto-part-" + std::to_string(pid) + "-" : ".ditto-part-";
  std::vector<std::string> parts;
  std::error_code ec;
  // The walk follows no link to a folder, and each removal is resolved
  // again beneath the root: a link swapped in meanwhile is not followed.
  for (fs::recursive_directory_iterator it(platform::realPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) parts.push_back(it->path().string());
  }
  for (const std::string& part : parts) {
    auto removed = platform::removeBeneath(platform::systemRoot(), part);
    if (!removed)
      platform::logFormat(platform::LogLevel::Warning, "the unfinished %s could not be removed: %s", part,
                          removed.error());
  }
}

std::string MITool::endingText(const platform::ToolRun& run) {
  if (run.termSignal != 0) {
    // The signal's short name is a constant: strsignal's text may live in a
    // buffer another thread overwrites.
    const char* name = sigabbrev_np(run.termSignal);
    return "the extraction was ended by signal " + std::to_string(run.termSignal) +
           (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  if (run.exitStatus < 0) return "the extraction ended abnormally";
  return "the extraction ended with status " + std::to_string(run.exitStatus);
}

bool MITool::isWritable(const std::string& path) { return platform::isWritable(path); }

bool MITool::isNoLock(const std::string& path) { return !platform::isLocked(platform::realPath(path)); }

std::vector<std::string> MITool::lockItemArray(const std::string& path) {
  std::vector<std::string> items;
  platform::forEachLockedItem(platform::realPath(path), [&items](const std::string& real) {
    items.push_back(platform::logicalPath(real));
  });
  return items;
}

uint64_t MITool::folderSizeValue(const std::string& path) {
  return platform::treeLogicalSize(platform::realPath(path));
}

uint64_t MITool::freeSizeValue() { return platform::freeSpace("/Applications").value_or(0); }

std::optional<platform::Bytes> MITool::dataWithAliasHandle(const std::string& path) {
  return platform::makeAliasData(path);
}
