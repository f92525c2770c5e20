// Builds ZIP archives for the tests with libarchive's writer, including the
// entries a careful writer would never make (".." names, absolute names,
// escaping links), and AppleDouble entries as the original
// platform's archiver writes them under "__MACOSX/".
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/workspace/AppleDouble.h"

namespace testsupport {

// Calls only collect entries, and each returns the builder so that they can be chained; nothing
// reaches the disk before write(). Entries are written in the order they were added, with no
// sorting and no check of names or duplicates. write() leaves the builder unchanged.
class ZipBuilder {
 public:
  ZipBuilder& file(const std::string& path, const std::string& data, mode_t mode = 0644) {
    return file(path, std::make_shared<const std::string>(data), mode);
  }
  // Contents shared by many entries, so that a large archive needs no copy each.
  ZipBuilder& file(const std::string& path, std::shared_ptr<const std::string> data, mode_t mode = 0644) {
    // The file type is kept in the upper bits of the mode, and write() tells files, folders and
    // links apart by it.
    entries_.push_back({path, std::move(data), AE_IFREG | mode, {}});
    return *this;
  }
  ZipBuilder& folder(const std::string& path, mode_t mode = 0755) {
    entries_.push_back({path, nullptr, AE_IFDIR | mode, {}});
    return *this;
  }
  ZipBuilder& link(const std::string& path, const std::string& target) {
    entries_.push_back({path, nullptr, AE_IFLNK | 0755, target});
    return *this;
  }
  ZipBuilder& appleDouble(const std::string& folderPath, const std::string& name,
                          const platform::AppleDouble& ad) {
    auto bytes = platform::makeAppleDouble(ad);
    return appleDouble(folderPath, name, std::make_shared<const std::string>(bytes->begin(), bytes->end()));
  }
  ZipBuilder& appleDouble(const std::string& folderPath, const std::string& name,
                          std::shared_ptr<const std::string> encoded) {
    // For folder "App.app/Contents" and name "a.txt" the entry is
    // "__MACOSX/App.app/Contents/._a.txt". With an empty folder it is "__MACOSX/._a.txt", without
    // a doubled slash.
    return file("__MACOSX/" + (folderPath.empty() ? "" : folderPath + "/") + "._" + name, std::move(encoded));
  }
  // Entries written as they are, without compression.
  ZipBuilder& stored() {
    stored_ = true;
    return *this;
  }

  bool write(const std::string& path) const {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    // The option belongs to the ZIP format, so the format has to be set first.
    if (stored_ && archive_write_set_format_option(a.get(), "zip", "compression", "store") != ARCHIVE_OK)
      return false;
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
    for (const Entry& e : entries_) {
      std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
      archive_entry_set_pathname(entry.get(), e.path.c_str());
      archive_entry_set_mode(entry.get(), e.mode);
      // One fixed time for every entry. describeTree in DittoParallelTest.cpp looks for this same
      // number, so the two have to change together.
      archive_entry_set_mtime(entry.get(), 1262304000, 0);
      if ((e.mode & AE_IFMT) == AE_IFLNK) archive_entry_set_symlink(entry.get(), e.target.c_str());
      // The size has to be known before the header is written. Only regular files have data; for
      // folders and links the pointer is null.
      if ((e.mode & AE_IFMT) == AE_IFREG)
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data->size()));
      if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return false;
      if (e.data && !e.data->empty() &&
          archive_write_data(a.get(), e.data->data(), e.data->size()) !=
              static_cast<la_ssize_t>(e.data->size()))
        return false;
    }
    // Closing writes the archive's central directory and can fail, so its result is returned and
    // not left to the deleter, which would drop it.
    return archive_write_close(a.get()) == ARCHIVE_OK;
  }

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<const std::string> data;
    mode_t mode;
    std::string target;
  };
  std::vector<Entry> entries_;
  bool stored_ = false;
};

}  // namespace testsupport
