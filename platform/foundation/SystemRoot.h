// The system root: every path the installer handles is a logical path of the
// original platform ("/Applications/...", "/Library/Preferences/...", the home
// folder), mapped to a real path under the setting OSTRAND_ROOT (default "/").
// Tests and the demo run a whole machine inside a temporary folder this way,
// while records keep the logical paths.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The real folder that stands for "/", without a trailing separator except
// for "/" itself. Read from the settings at each call, so tests can change it.
std::string systemRoot();

// Logical to real: "/Library/X" under root "/tmp/r" is "/tmp/r/Library/X".
// The logical path is standardized first, so ".." never leads out of the
// root ("/a/../../etc" is "/tmp/r/etc"). A relative or empty path names
// nothing and maps to "": it is never taken relative to the working folder.
std::string realPath(std::string_view logical);

// Real to logical: strips the root; a path outside the root comes back as it
// is (it is already the only name we have for it).
std::string logicalPath(std::string_view real);

// The user's home folder as a logical path: the setting HOME.
std::string homeFolder();

// Lexical clean-up: doubled separators, "." and ".." removed; ".." never
// climbs above "/". Keeps a trailing separator only for "/".
std::string standardizePath(std::string_view path);

// "a" + "/" + "b" with exactly one separator between them.
std::string appendPathComponent(std::string_view base, std::string_view component);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);
std::string deletingPathExtension(std::string_view path);

}  // namespace platform
