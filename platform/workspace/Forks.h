// Resource forks and extended attributes of the original platform's files,
// on this platform: each attribute is an extended attribute in the "user."
// namespace (whatever name it had there, so no archive can reach the trusted
// or security namespaces), the resource fork is the attribute
// "user.com.apple.ResourceFork", and what the file system cannot hold (a fork
// too large for an attribute, attributes on a symbolic link, a file system
// without attributes) goes into an AppleDouble companion "._name" beside the
// file, as the original platform does on such volumes.
//
// All paths here are real paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/workspace/AppleDouble.h"

namespace platform {

inline constexpr const char* kUserNamespace = "user.";

// Whether full is name in the user namespace; usable in a static_assert,
// where the library's std::string cannot be built by every compiler.
constexpr bool isUserAttribute(std::string_view full, std::string_view name) {
  std::string_view prefix(kUserNamespace);
  return full.size() == prefix.size() + name.size() && full.starts_with(prefix) && full.ends_with(name);
}

// "dir/._name" for "dir/name".
std::string forkCompanionPath(const std::string& realPath);

// True for "._name" when "name" exists in the same folder.
bool isForkCompanion(const std::string& realPath);
// The same with a caller's buffer, so walks of big trees allocate nothing
// per file.
bool isForkCompanion(const std::string& realPath, std::string& scratch);

// Stores the attributes and the fork of contents on the item at realPath
// (never following a symbolic link).
Status applyAppleDouble(const std::string& realPath, const AppleDouble& contents);

// The logical size of the resource fork: the attribute, else the companion's
// fork, else 0.
uint64_t resourceForkSize(const std::string& realPath);
uint64_t resourceForkSize(const std::string& realPath, std::string& scratch);

// Copies every extended attribute the source has and the destination may take
// (a copy made as root keeps the other namespaces too). Never follows links.
Status copyExtendedAttributes(const std::string& from, const std::string& to);

}  // namespace platform
