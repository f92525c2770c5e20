// The workspace's file operations on a list of names between two folders, as
// one operation each: copy, move, and recycle (move to the Trash). Folders are
// logical paths; names are plain file names in the source folder. They run
// as the current user, on GIO.
//
// Each operation stops at the first name that fails and answers false; the
// names done before it stay done (as the original's operations do, there is
// no rollback). A name with a "/" or that is "." or ".." fails at once.
//
// - copy: a file replaces a file of the same name; a folder is merged into a
//   folder of the same name. Modes, dates and extended attributes go along;
//   links are copied as links, but only those that lead inside what is
//   copied (a relative target that stays in the source folder); any other
//   is left out.
//
// Every item acted on, and every folder on the way to it, lies inside the
// system root and is reached without a symbolic link; an item may itself be
// a link only where it is read (the source of a copy) or acted on as such
// (moved or recycled). Anything else is refused and logged.
// - move: fails when the destination already holds the name (nothing is
//   overwritten); across volumes the item is copied and then removed.
// - recycle: the freedesktop.org Trash of the item's volume (g_file_trash);
//   names that do not exist fail. Under a system root other than "/" the
//   Trash is the one in the root's home folder (".local/share/Trash", laid
//   out the same way), so a machine in a folder never fills the real user's.
#pragma once

#include <string>
#include <vector>

namespace platform {

bool workspaceCopy(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names);
bool workspaceMove(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names);
bool workspaceRecycle(const std::string& sourceFolder, const std::vector<std::string>& names);

// The home Trash that recycle uses, as a logical folder holding "files" and
// "info" (under a system root other than "/", the root's home
// ".local/share/Trash").
std::string homeTrashFolder();
// For a move into that Trash by other means (a privileged tool): makes its
// "files" and "info" folders and reserves the entry by writing
// info/ENTRY.trashinfo for the logical item, exclusively. False when the
// entry is taken (in files/ or info/) or the record cannot be written.
bool reserveTrashEntry(const std::string& entry, const std::string& logicalItem);
// Gives a reservation up, when the move it was made for failed.
void releaseTrashEntry(const std::string& entry);

}  // namespace platform
