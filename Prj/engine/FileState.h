// What the engine asks of a logical path before it acts on it: whether
// something is there and what. Symbolic links count as present (a dangling
// link is still something to replace). Never throws.
#pragma once

#include <string>
#include <vector>

namespace ostrand {

bool existsAtPath(const std::string& logical);
bool isFileAtPath(const std::string& logical);
bool isFolderAtPath(const std::string& logical);
// The names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> folderContents(const std::string& logical);

}  // namespace ostrand
