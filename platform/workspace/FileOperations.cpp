/*
 * Copies, moves and recycles named items of a folder, and keeps the Trash entries that go with
 * recycling. Each name must be a plain file name and pass a check against the system root before
 * it is touched. Names are handled in order and the first failure ends the call, so earlier names
 * stay done. Trees are walked recursively without following links. With a system root other than
 * "/", an item's Trash name is reserved by its info file before the item is moved; otherwise GIO
 * does the recycling.
 */
#include "platform/workspace/FileOperations.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/foundation/Beneath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using FileRef = std::unique_ptr<GFile, ObjectUnref>;
using EnumeratorRef = std::unique_ptr<GFileEnumerator, ObjectUnref>;
using InfoRef = std::unique_ptr<GFileInfo, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorRef = std::unique_ptr<GError, ErrorFree>;

// Accepts only the name of a direct child: "", ".", ".." and "a/b" are refused, so that joining it
// to a folder cannot lead elsewhere.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FileRef fileAt(const std::string& folder, const std::string& name) {
  return FileRef(g_file_new_for_path(realPath(appendPathComponent(folder, name)).c_str()));
}

// Looks at the item itself, so a link to a folder is reported as a link and a dangling link still
// counts as present. A missing item gives G_FILE_TYPE_UNKNOWN.
GFileType typeOf(GFile* file) {
  return g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr);
}

constexpr GFileCopyFlags kCopyFlags = static_cast<GFileCopyFlags>(
    G_FILE_COPY_OVERWRITE | G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);

// The item folder/name, as the operations may act on it: inside the system
// root and reached without a link; the item itself may be a link only when
// the operation acts on the link as such.
bool mayActOn(const std::string& folder, const std::string& name, bool itemMayBeLink, const char* what) {
  auto checked =
      checkBeneath(systemRoot(), realPath(appendPathComponent(folder, name)), itemMayBeLink, false);
  if (checked) return true;
  logFormat(LogLevel::Error, "%s refused: %s", what, checked.error());
  return false;
}

std::string pathOf(GFile* file) {
  std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(file), &g_free);
  return path ? std::string(path.get()) : std::string();
}

// A copied link is kept only when it leads to something inside the copied
// tree (top, the real path of the folder whose contents are copied): an absolute link, or one that climbs
// out, would hand whatever it names to every later step that works on the copy.
bool linkStaysInside(GFile* link, const std::string& top) {
  const std::string path = pathOf(link);
  std::vector<char> target(4096);
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  // readlink adds no terminator and cuts a long target silently, so a result that fills the buffer
  // may be incomplete and is treated as leading outside.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
  std::string text(target.data(), static_cast<size_t>(n));
  if (text.front() == '/') return false;
  std::string resolved = standardizePath(deletingLastPathComponent(path) + "/" + text);
  if (resolved == top) return true;
  // The separator check keeps siblings out: with top "/r/src", "/r/src/b" passes, but "/r/src2"
  // has a '2' where the '/' must be.
  return resolved.size() > top.size() && resolved.compare(0, top.size(), top) == 0 &&
         resolved[top.size()] == '/';
}

bool copyTree(GFile* from, GFile* to, const std::string* top);

// Copies into an existing folder by merging: children of the same name are replaced and others
// stay. It calls copyTree for each child, which comes back here for subfolders.
bool copyFolder(GFile* from, GFile* to, const std::string* top) {
  GError* raw = nullptr;
  // A link to a folder is no directory here, so making the folder fails on it and nothing is
  // written through the link.
  if (typeOf(to) != G_FILE_TYPE_DIRECTORY) {
    if (!g_file_make_directory(to, nullptr, &raw)) {
      ErrorRef error(raw);
      return false;
    }
  }
  EnumeratorRef children(g_file_enumerate_children(from, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                   G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw));
  ErrorRef error(raw);
  if (!children) return false;
  for (;;) {
    InfoRef info(g_file_enumerator_next_file(children.get(), nullptr, &raw));
    error.reset(raw);
    if (!info) {
      // A null info means either the end of the folder or an error, and only the error pointer
      // tells them apart.
      if (error) return false;
      break;
    }
    const char* name = g_file_info_get_name(info.get());
    FileRef childFrom(g_file_get_child(from, name));
    FileRef childTo(g_file_get_child(to, name));
    if (!copyTree(childFrom.get(), childTo.get(), top)) return false;
  }
  // The folder's own modes, dates and attributes, now that it is filled.
  return g_file_copy_attributes(from, to, kCopyFlags, nullptr, nullptr);
}

// top: the real path of the copied item, when links leading out of it are
// left out of the copy; nullptr keeps every link (a move keeps what it moves).
bool copyTree(GFile* from, GFile* to, const std::string* top) {
  GFileType type = typeOf(from);
  if (type == G_FILE_TYPE_UNKNOWN) return false;
  if (type == G_FILE_TYPE_DIRECTORY) return copyFolder(from, to, top);
  if (type == G_FILE_TYPE_SYMBOLIC_LINK && top && !linkStaysInside(from, *top)) {
    logFormat(LogLevel::Notice, "the link %s leads out of what is copied and is left out", pathOf(from));
    // A link left out counts as success, so the rest of the tree is still copied.
    return true;
  }
  GError* raw = nullptr;
  bool ok = g_file_copy(from, to, kCopyFlags, nullptr, nullptr, nullptr, &raw);
  ErrorRef error(raw);
  return ok;
}

// Deletes children before their folder, because g_file_delete removes only empty folders. A link
// is deleted as a link and what it points to stays. The first failure stops the walk with the
// remaining items still in place.
bool deleteTree(GFile* file) {
  if (typeOf(file) == G_FILE_TYPE_DIRECTORY) {
    GError* raw = nullptr;
    EnumeratorRef children(g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                     G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw));
    ErrorRef error(raw);
    if (!children) return false;
    while (InfoRef info{g_file_enumerator_next_file(children.get(), nullptr, nullptr)}) {
      FileRef child(g_file_get_child(file, g_file_info_get_name(info.get())));
      if (!deleteTree(child.get())) return false;
    }
  }
  return g_file_delete(file, nullptr, nullptr);
}

// Creates each missing level in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at
// 1 skips the leading slash. Levels that exist are accepted and keep their modes; new ones are
// open to the owner only.
bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Percent-encodes byte by byte for the Path key, leaving slashes as they are: "/a b" becomes
// "/a%20b". Unsigned bytes are needed, since isalnum and the index c >> 4 must not see negative
// values.
std::string escaped(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// rename is tried first and works only within one file system. On EXDEV the tree is copied with
// all its links, and the source is deleted only after the whole copy has succeeded.
bool moveInto(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  FileRef from(g_file_new_for_path(source.c_str()));
  FileRef to(g_file_new_for_path(target.c_str()));
  return copyTree(from.get(), to.get(), nullptr) && deleteTree(from.get());
}

// Taken tells the caller that another name may work; Failed means that trying further names is
// pointless.
enum class Reservation { Made, Taken, Failed };

// The info file is made first and exclusively: it reserves the entry's name.
Reservation reserve(const std::string& entry, const std::string& logicalItem) {
  std::string base = realPath(homeTrashFolder());
  if (!makeFolders(base + "/files") || !makeFolders(base + "/info")) return Reservation::Failed;
  // An item may lie in files/ without an info file, so that folder is checked as well. lstat also
  // finds a dangling link there.
  struct stat st {};
  if (::lstat((base + "/files/" + entry).c_str(), &st) == 0) return Reservation::Taken;
  std::string info = base + "/info/" + entry + ".trashinfo";
  // O_EXCL makes the creation atomic: when two processes want the same name, one gets EEXIST and
  // reports Taken.
  int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Reservation::Taken : Reservation::Failed;
  std::string text = "[Trash Info]\nPath=" + escaped(logicalItem) + "\nDeletionDate=" + now() + "\n";
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the condition so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  // An info file that was not fully written is removed again, which frees the name.
  if (written) return Reservation::Made;
  ::unlink(info.c_str());
  return Reservation::Failed;
}

// The freedesktop.org home Trash inside the system root, used when the root
// is not "/": a machine in a folder keeps its Trash in its own home folder,
// never in the real user's.
bool trashInRoot(const std::string& logical) {
  std::string source = realPath(logical);
  struct stat st {};
  // Checked before anything is reserved, so that a missing item leaves no info file behind.
  if (::lstat(source.c_str(), &st) != 0) return false;
  std::string base = realPath(homeTrashFolder());
  std::string name = lastPathComponent(logical);
  for (int n = 1; n < 10000; ++n) {
    // Repeated names get a counter: "a.txt", then "a.txt.2", "a.txt.3", up to 9999.
    std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    Reservation made = reserve(entry, logical);
    if (made == Reservation::Taken) continue;
    if (made == Reservation::Failed) return false;
    if (moveInto(source, base + "/files/" + entry)) return true;
    // The item did not reach the Trash, so its reservation is withdrawn.
    releaseTrashEntry(entry);
    return false;
  }
  return false;
}

}  // namespace

// Existing files at the destination are overwritten and folders merged, unlike workspaceMove. The
// source item may itself be a link, the destination item may not.
bool workspaceCopy(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!isPlainName(name)) return false;
    if (!mayActOn(sourceFolder, name, true, "copying") ||
        !mayActOn(destinationFolder, name, false, "copying"))
      return false;
    FileRef from = fileAt(sourceFolder, name);
    FileRef to = fileAt(destinationFolder, name);
    // What is copied is the source folder's contents, taken together.
    const std::string top = standardizePath(realPath(sourceFolder));
    if (!copyTree(from.get(), to.get(), &top)) return false;
  }
  return true;
}

bool workspaceMove(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!isPlainName(name)) return false;
    if (!mayActOn(sourceFolder, name, true, "moving") || !mayActOn(destinationFolder, name, false, "moving"))
      return false;
    FileRef from = fileAt(sourceFolder, name);
    FileRef to = fileAt(destinationFolder, name);
    // A move never replaces anything: whatever already has the name at the destination, even a
    // dangling link, refuses it, as does a missing source.
    if (typeOf(to.get()) != G_FILE_TYPE_UNKNOWN || typeOf(from.get()) == G_FILE_TYPE_UNKNOWN) return false;
    GError* raw = nullptr;
    bool moved =
        g_file_move(from.get(), to.get(),
                    static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA),
                    nullptr, nullptr, nullptr, &raw);
    ErrorRef error(raw);
    if (moved) continue;
    // A folder cannot be renamed across volumes: copy it, then remove it.
    if (!error || !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE)) return false;
    // The short-circuit matters: the source is deleted only when the copy is complete.
    if (!copyTree(from.get(), to.get(), nullptr) || !deleteTree(from.get())) return false;
  }
  return true;
}

bool workspaceRecycle(const std::string& sourceFolder, const std::vector<std::string>& names) {
  if (systemRoot() != "/") {
    for (const std::string& name : names) {
      if (!isPlainName(name) || !mayActOn(sourceFolder, name, true, "recycling") ||
          !trashInRoot(appendPathComponent(sourceFolder, name)))
        return false;
    }
    return true;
  }
  for (const std::string& name : names) {
    if (!isPlainName(name) || !mayActOn(sourceFolder, name, true, "recycling")) return false;
    FileRef file = fileAt(sourceFolder, name);
    GError* raw = nullptr;
    bool trashed = g_file_trash(file.get(), nullptr, &raw);
    ErrorRef error(raw);
    if (!trashed) return false;
  }
  return true;
}

// Returns a logical path, which callers must still pass through realPath. With the root "/" it
// follows the user data folder known to GLib, which XDG_DATA_HOME can relocate.
std::string homeTrashFolder() {
  if (systemRoot() != "/") return appendPathComponent(homeFolder(), ".local/share/Trash");
  return appendPathComponent(g_get_user_data_dir(), "Trash");
}

// True means that the name now belongs to the caller, who puts the item into files/ under it or
// gives it back with releaseTrashEntry. A taken name gives false, and no other name is tried.
bool reserveTrashEntry(const std::string& entry, const std::string& logicalItem) {
  return isPlainName(entry) && reserve(entry, logicalItem) == Reservation::Made;
}

// Removes the info file only; an item already in files/ is left alone. The name check keeps the
// unlink inside the info folder.
void releaseTrashEntry(const std::string& entry) {
  if (!isPlainName(entry)) return;
  ::unlink(realPath(homeTrashFolder() + "/info/" + entry + ".trashinfo").c_str());
}

}  // namespace platform
