// What the sequential and the parallel extraction share: the rules on names,
// links and attributes, so that both refuse and keep exactly the same.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace/AppleDouble.h"
#include "tools/ditto/Extract.h"
#include "tools/ditto/ZipDirectory.h"

namespace ditto::detail {

inline constexpr const char* kMetadataFolder = "__MACOSX";

std::vector<std::string> components(const std::string& path);
std::string joined(const std::vector<std::string>& parts);
std::string under(const std::string& root, const std::string& relative);
bool makeFolders(const std::string& path);
std::string printable(std::string_view raw);

// A relative entry path, cleaned of "." and doubled separators, or the error
// text when it would leave the destination or holds a control character.
bool cleanEntryPath(const std::string& raw, std::string& clean, std::string& why);
bool isMetadataPath(const std::string& path);
uint64_t defaultMaxBytes(const std::string& root);

// The target of the link at relative (below the destination), or nullopt
// when there is no link there; an unreadable link gives "".
using LinkAt = std::function<std::optional<std::string>(const std::string& relative)>;
std::optional<std::string> linkOnDisk(const std::string& root, const std::string& relative);
bool linkStaysInsideWith(const std::string& linkPath, const std::string& target, const LinkAt& linkAt);

// Applies contents to the item at relative when it exists and its folder
// really lies below root; the error line, if applying failed.
std::optional<std::string> applyAttributes(const std::string& root, const std::string& relative,
                                           const platform::AppleDouble& contents);

// The extraction from the central directory on a pool of threads; nullopt
// when the archive needs the sequential reader, decided before anything but
// the destination folder is made.
std::optional<ExtractResult> extractParallel(const ReadAt& readAt, uint64_t archiveSize,
                                             const std::string& name, const std::string& destination,
                                             const ExtractLimits& limits, const ExtractOptions& options);

}  // namespace ditto::detail
