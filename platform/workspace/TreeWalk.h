// Walks of whole folder trees that stay flat in memory: one path buffer is
// reused for every item (a name is appended and taken off again), folders
// are read one entry at a time, and symbolic links are neither counted nor
// followed. Paths are real paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The logical sizes (data fork plus resource fork) of the item and, for a
// folder, of everything below it. A fork companion "._name" counts as the
// fork of "name", not as a file of its own. A missing item or a link is 0.
uint64_t treeLogicalSize(const std::string& realPath);

// One folder's entries as treeLogicalSize counts them: listed(name, false,
// bytes) for each regular file (0 for a fork companion) and listed(name,
// true, 0) for each folder, which is not entered; links and other kinds are
// left out. Returns the files' total.
using FolderEntryFn = std::function<void(std::string_view name, bool folder, uint64_t bytes)>;
uint64_t listFolderSizes(const std::string& realFolder, const FolderEntryFn& listed);

// Calls found for every locked item at or below the path, a folder before
// its contents; the folders of a locked tree are still entered.
void forEachLockedItem(const std::string& realPath, const std::function<void(const std::string&)>& found);

}  // namespace platform
