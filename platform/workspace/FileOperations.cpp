#include "platform/workspace/FileOperations.h"

#include <gio/gio.h>

#include <memory>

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

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FileRef fileAt(const std::string& folder, const std::string& name) {
  return FileRef(g_file_new_for_path(realPath(appendPathComponent(folder, name)).c_str()));
}

GFileType typeOf(GFile* file) {
  return g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr);
}

constexpr GFileCopyFlags kCopyFlags = static_cast<GFileCopyFlags>(
    G_FILE_COPY_OVERWRITE | G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);

bool copyTree(GFile* from, GFile* to);

bool copyFolder(GFile* from, GFile* to) {
  GError* raw = nullptr;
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
      if (error) return false;
      break;
    }
    const char* name = g_file_info_get_name(info.get());
    FileRef childFrom(g_file_get_child(from, name));
    FileRef childTo(g_file_get_child(to, name));
    if (!copyTree(childFrom.get(), childTo.get())) return false;
  }
  // The folder's own modes, dates and attributes, now that it is filled.
  return g_file_copy_attributes(from, to, kCopyFlags, nullptr, nullptr);
}

bool copyTree(GFile* from, GFile* to) {
  GFileType type = typeOf(from);
  if (type == G_FILE_TYPE_UNKNOWN) return false;
  if (type == G_FILE_TYPE_DIRECTORY) return copyFolder(from, to);
  GError* raw = nullptr;
  bool ok = g_file_copy(from, to, kCopyFlags, nullptr, nullptr, nullptr, &raw);
  ErrorRef error(raw);
  return ok;
}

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

}  // namespace

bool workspaceCopy(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!isPlainName(name)) return false;
    FileRef from = fileAt(sourceFolder, name);
    FileRef to = fileAt(destinationFolder, name);
    if (!copyTree(from.get(), to.get())) return false;
  }
  return true;
}

bool workspaceMove(const std::string& sourceFolder, const std::string& destinationFolder,
                   const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!isPlainName(name)) return false;
    FileRef from = fileAt(sourceFolder, name);
    FileRef to = fileAt(destinationFolder, name);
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
    if (!copyTree(from.get(), to.get()) || !deleteTree(from.get())) return false;
  }
  return true;
}

bool workspaceRecycle(const std::string& sourceFolder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!isPlainName(name)) return false;
    FileRef file = fileAt(sourceFolder, name);
    GError* raw = nullptr;
    bool trashed = g_file_trash(file.get(), nullptr, &raw);
    ErrorRef error(raw);
    if (!trashed) return false;
  }
  return true;
}

}  // namespace platform
