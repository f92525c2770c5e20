// What the engine asks of a logical path before it acts on it, beyond the
// file manager's questions (platform/workspace/FileManager.h: itemExists,
// which counts a dangling link as present, and isFolder). Never throws.
#pragma once

#include <string>
#include <vector>

#include "platform/workspace/FileManager.h"

namespace ostrand {

using platform::isFolder;
using platform::itemExists;

bool isFileAtPath(const std::string& logical);
// Whether the path itself is a symbolic link (whatever it points to).
bool isSymbolicLinkAtPath(const std::string& logical);
// The names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> folderContents(const std::string& logical);

}  // namespace ostrand
