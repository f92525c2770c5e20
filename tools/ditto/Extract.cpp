#include "tools/ditto/Extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "platform/workspace/AppleDouble.h"
#include "platform/workspace/Forks.h"
#include "tools/ditto/ExtractInternal.h"

namespace ditto {
namespace detail {

constexpr int kMaxLinkHops = 40;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;

bool isMetadataPath(const std::string& path) {
  return path == kMetadataFolder ||
         path.compare(0, std::strlen(kMetadataFolder) + 1, std::string(kMetadataFolder) + "/") == 0;
}

uint64_t defaultMaxBytes(const std::string& root) {
  // By default no more than the destination volume can hold: an archive
  // claiming more is a bomb or does not fit, and either way fails.
  struct statvfs vfs {};
  return ::statvfs(root.c_str(), &vfs) == 0 ? static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize
                                            : ExtractLimits::kFallbackMaxBytes;
}

std::optional<std::string> applyAttributes(const std::string& root, const std::string& relative,
                                           const platform::AppleDouble& contents) {
  std::string target = under(root, relative);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return std::nullopt;  // describes nothing we extracted
  // The folder must really be ours: no link on the way may lead elsewhere.
  char folder[PATH_MAX];
  std::string parent = target.substr(0, target.rfind('/'));
  if (!::realpath(parent.c_str(), folder)) return std::nullopt;
  std::string real = folder;
  if (real != root && real.compare(0, root.size() + 1, root + "/") != 0) return std::nullopt;
  auto applied = platform::applyAppleDouble(real + target.substr(target.rfind('/')), contents);
  if (!applied) return relative + ": " + applied.error();
  return std::nullopt;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    if (slash > i) parts.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string under(const std::string& root, const std::string& relative) {
  return relative.empty() ? root : root + "/" + relative;
}

bool makeFolders(const std::string& path) {
  std::string partial = path.front() == '/' ? "" : ".";
  for (const std::string& part : components(path)) {
    partial += "/" + part;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A name as it can be shown on one line: control characters as \xNN.
std::string printable(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// libarchive hands names on as C strings, so a name holding a NUL byte
// arrives cut short and would be extracted under the shorter name. The raw
// headers are therefore read first: the central directory and the local
// header each of its entries points to, or, without a central directory (a
// truncated archive), the local headers one after the other. Reads through
// readAt(offset, size, out); the first name holding a NUL, if any.

uint64_t le(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned k = n; k-- > 0;) v = (v << 8) | p[k];
  return v;
}

// What the raw headers say before libarchive reads them: the first name
// holding a NUL, if any, and every name the central directory lists (empty
// without one), so that the attributes of a file still to come are known to
// be worth keeping.
struct HeaderScan {
  std::optional<std::string> nulName;
  bool haveDirectory = false;
  std::set<std::string> names;
};

HeaderScan scanHeaders(const ReadAt& readAt, uint64_t size) {
  constexpr size_t kMaxNames = 1u << 20;
  HeaderScan scan;
  auto nameAt = [&](uint64_t offset, size_t length, std::string& name) {
    name.resize(length);
    return length == 0 || readAt(offset, length, reinterpret_cast<uint8_t*>(name.data()));
  };
  auto localName = [&](uint64_t offset, std::string& name, uint64_t* next) {
    uint8_t h[30];
    if (offset + 30 > size || !readAt(offset, 30, h) || le(h, 4) != 0x04034b50) return false;
    size_t nameLength = le(h + 26, 2), extra = le(h + 28, 2);
    if (!nameAt(offset + 30, nameLength, name)) return false;
    bool sizeKnown = (le(h + 6, 2) & 0x0008) == 0 && le(h + 18, 4) != 0xFFFFFFFF;
    *next = sizeKnown ? offset + 30 + nameLength + extra + le(h + 18, 4) : size;
    return true;
  };
  auto hasNul = [&](const std::string& name) {
    if (name.find('\0') == std::string::npos) return false;
    scan.nulName = name;
    return true;
  };
  std::string name, clean, why;
  // The end-of-central-directory record lies in the last 64 KiB + 22 bytes.
  size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 65557));
  std::vector<uint8_t> end(tail);
  if (tail >= 22 && readAt(size - tail, tail, end.data())) {
    for (size_t at = tail - 22 + 1; at-- > 0;) {
      if (le(end.data() + at, 4) != 0x06054b50) continue;
      uint64_t count = le(end.data() + at + 10, 2), dirOffset = le(end.data() + at + 16, 4);
      if (at >= 20 && le(end.data() + at - 20, 4) == 0x07064b50) {
        uint8_t z[56];
        uint64_t record = le(end.data() + at - 20 + 8, 8);
        if (record + 56 <= size && readAt(record, 56, z) && le(z, 4) == 0x06064b50) {
          count = le(z + 32, 8);
          dirOffset = le(z + 48, 8);
        }
      }
      uint64_t entry = dirOffset, i = 0;
      for (; i < count && i < kMaxNames; ++i) {
        uint8_t h[46];
        if (entry + 46 > size || !readAt(entry, 46, h) || le(h, 4) != 0x02014b50) break;
        size_t nameLength = le(h + 28, 2);
        if (!nameAt(entry + 46, nameLength, name)) break;
        if (hasNul(name)) return scan;
        if (cleanEntryPath(name, clean, why)) scan.names.insert(clean);
        uint64_t local = le(h + 42, 4), ignored = 0;
        if (local < size && localName(local, name, &ignored) && hasNul(name)) return scan;
        entry += 46 + nameLength + le(h + 30, 2) + le(h + 32, 2);
      }
      scan.haveDirectory = i == count;
      if (!scan.haveDirectory) scan.names.clear();
      break;
    }
  }
  uint64_t offset = 0;
  for (size_t i = 0; i < kMaxNames && offset < size; ++i) {
    uint64_t next = size;
    if (!localName(offset, name, &next)) break;
    if (hasNul(name)) return scan;
    offset = next;
  }
  return scan;
}

// A relative entry path, cleaned of "." and doubled separators, or an error
// text when it would leave the destination.
bool cleanEntryPath(const std::string& raw, std::string& clean, std::string& why) {
  if (raw.empty()) {
    why = "an entry has an empty name";
    return false;
  }
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F) {
      why = printable(raw) + ": name with a control character refused";
      return false;
    }
  }
  if (raw.front() == '/') {
    why = raw + ": absolute path refused";
    return false;
  }
  std::vector<std::string> kept;
  for (const std::string& part : components(raw)) {
    if (part == ".") continue;
    if (part == "..") {
      why = raw + ": path with \"..\" refused";
      return false;
    }
    kept.push_back(part);
  }
  if (kept.empty()) {
    why = raw + ": entry names no file";
    return false;
  }
  clean = joined(kept);
  return true;
}

}  // namespace detail

namespace {
using namespace detail;

class Extractor {
 public:
  Extractor(std::string name, const ExtractLimits& limits, HeaderScan scan)
      : name_(std::move(name)), limits_(limits), scan_(std::move(scan)) {}

  ExtractResult run(archive* reader, const std::string& destination) {
    if (!makeFolders(destination))
      return fail(destination + ": cannot create folder: " + std::strerror(errno));
    char resolved[PATH_MAX];
    if (!::realpath(destination.c_str(), resolved)) return fail(destination + ": " + std::strerror(errno));
    root_ = resolved;
    if (limits_.maxBytes == 0) limits_.maxBytes = defaultMaxBytes(root_);
    rootFd_ = platform::UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (rootFd_) deadParts_.emplace(rootFd_.get());

    WriteArchive disk(archive_write_disk_new());
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    disk_ = disk.get();

    for (;;) {
      archive_entry* entry = nullptr;
      int rc = archive_read_next_header(reader, &entry);
      if (rc == ARCHIVE_EOF) break;
      // Unreadable headers count too, so a damaged archive cannot keep us
      // reading for ever.
      if (++entries_ > limits_.maxEntries) {
        error(name_ + ": more than " + std::to_string(limits_.maxEntries) + " entries, extraction stopped");
        break;
      }
      if (rc < ARCHIVE_WARN) {
        error(name_ + ": " + archiveError(reader));
        if (rc == ARCHIVE_FATAL) break;
        continue;
      }
      if (!extractEntry(reader, entry)) break;
    }
    if (archive_write_close(disk_) != ARCHIVE_OK) error(root_ + ": " + archiveError(disk_));
    recheckLinks();
    applyMetadata();
    result_.ok = result_.errors.empty();
    return std::move(result_);
  }

 private:
  ExtractResult fail(const std::string& text) {
    error(text);
    result_.ok = false;
    return std::move(result_);
  }
  void error(std::string text) { result_.errors.push_back(std::move(text)); }
  static std::string archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
  }

  // False stops the whole extraction (a fatal read error or a cap).
  bool extractEntry(archive* reader, archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    if (!rawName) rawName = archive_entry_pathname_utf8(entry);
    if (!rawName) {
      error(name_ + ": an entry's name cannot be read");
      return skipData(reader);
    }
    std::string path, why;
    if (!cleanEntryPath(rawName, path, why)) {
      error(why);
      return skipData(reader);
    }
    mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) {
      error(path + ": hard links are not supported");
      return skipData(reader);
    }
    if (isMetadataPath(path)) return readMetadata(reader, path, type);

    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      std::string linkTarget = target ? target : "";
      if (linkTarget.empty()) {
        error(path + ": symbolic link without a target refused");
        return skipData(reader);
      }
      if (linkTarget.front() == '/') {
        error(path + ": symbolic link to an absolute path (" + linkTarget + ") refused");
        return skipData(reader);
      }
      if (!linkStaysInside(root_, path, linkTarget)) {
        error(path + ": symbolic link to " + linkTarget + " leads outside the destination, refused");
        return skipData(reader);
      }
    } else if (type == AE_IFREG || type == AE_IFDIR) {
      // Never world-writable, sticky or set-id, whatever the archive says:
      // the installer extracts as root into shared folders.
      mode_t perm = archive_entry_perm(entry);
      archive_entry_set_perm(entry, perm & 0775);
    } else {
      error(path + ": entry of an unsupported kind refused");
      return skipData(reader);
    }

    if (deadParts_) {
      // Before the entry lands: a folder libarchive has still to make holds none.
      const size_t slash = path.rfind('/');
      deadParts_->sweep(type == AE_IFDIR             ? path
                        : slash == std::string::npos ? std::string()
                                                     : path.substr(0, slash));
    }
    const std::string full = under(root_, path);
    archive_entry_set_pathname(entry, full.c_str());
    // A file is written under its real name here: a stop signal removes it
    // while it is being written (PartFiles).
    int rc = ARCHIVE_OK;
    auto header = [&] {
      rc = archive_write_header(disk_, entry);
      return true;
    };
    struct Forget {
      uint64_t token;
      ~Forget() {
        if (token) partFiles().done(token, [] {});
      }
    } forget{type == AE_IFREG ? partFiles().add(AT_FDCWD, full, header) : (header(), uint64_t{0})};
    if (rc < ARCHIVE_WARN) {
      error(path + ": " + archiveError(disk_));
      if (rc == ARCHIVE_FATAL) return false;
      return skipData(reader);
    }
    if (type == AE_IFLNK) links_.push_back(path);
    done_.insert(path);
    bool complete = true;
    bool go_on = type != AE_IFREG || copyData(reader, path, complete);
    if (archive_write_finish_entry(disk_) < ARCHIVE_WARN) {
      error(path + ": " + archiveError(disk_));
      complete = false;
    }
    // A file cut short (by a cap, a damaged or truncated archive or a write
    // error) would be left at its full declared size, looking whole.
    if (!complete) removePartial(path);
    return go_on;
  }

  void removePartial(const std::string& path) {
    std::string full = under(root_, path);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) {
      error(path + ": incomplete, removed");
    }
  }

  bool countBytes(size_t n) {
    written_ += n;
    if (written_ <= limits_.maxBytes) return true;
    error(name_ + ": contents exceed " + std::to_string(limits_.maxBytes) + " bytes, extraction stopped");
    return false;
  }

  // False stops the whole extraction; complete tells whether every byte of
  // the entry was written.
  bool copyData(archive* reader, const std::string& path, bool& complete) {
    for (;;) {
      const void* buffer = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rc = archive_read_data_block(reader, &buffer, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      complete = false;
      // A warning here is a damaged entry (a wrong CRC among others): the
      // bytes already written are not the file the archive holds.
      if (rc < ARCHIVE_OK) {
        error(path + ": " + archiveError(reader));
        return rc != ARCHIVE_FATAL;
      }
      if (!countBytes(size)) return false;
      if (archive_write_data_block(disk_, buffer, size, offset) < ARCHIVE_WARN) {
        error(path + ": " + archiveError(disk_));
        return skipData(reader);
      }
      complete = true;
    }
  }

  bool skipData(archive* reader) {
    int rc = archive_read_data_skip(reader);
    if (rc == ARCHIVE_FATAL) {
      error(name_ + ": " + archiveError(reader));
      return false;
    }
    return true;
  }

  // "__MACOSX/dir/._name" describes "dir/name".
  bool readMetadata(archive* reader, const std::string& path, mode_t type) {
    std::vector<std::string> parts = components(path);
    parts.erase(parts.begin());
    if (type != AE_IFREG || parts.empty() || parts.back().size() <= 2 ||
        parts.back().compare(0, 2, "._") != 0)
      return skipData(reader);
    parts.back() = parts.back().substr(2);
    platform::Bytes bytes;
    for (;;) {
      const void* buffer = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rc = archive_read_data_block(reader, &buffer, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_OK) {
        error(path + ": " + archiveError(reader));
        return rc != ARCHIVE_FATAL;
      }
      if (!countBytes(size)) return false;
      if (offset < 0 || static_cast<uint64_t>(offset) + size > limits_.maxMetadataEntryBytes) {
        error(path + ": more than " + std::to_string(limits_.maxMetadataEntryBytes) +
              " bytes of attributes refused");
        return skipData(reader);
      }
      // A block is placed where its offset says (a gap reads as zeros).
      bytes.resize(static_cast<size_t>(offset));
      const auto* p = static_cast<const uint8_t*>(buffer);
      bytes.insert(bytes.end(), p, p + size);
    }
    auto parsed = platform::parseAppleDouble(bytes);
    if (!parsed) {
      error(path + ": " + parsed.error());
      return true;
    }
    keepOrApply(path, joined(parts), std::move(parsed).value());
    return true;
  }

  static uint64_t heldSize(const platform::AppleDouble& contents) {
    uint64_t size = contents.resourceFork ? contents.resourceFork->size() : 0;
    for (const auto& [name, value] : contents.attributes) size += name.size() + value.size();
    return size;
  }

  // The attributes of a file already extracted are applied at once; only
  // those of a file still to come are held, and no more than a cap of them,
  // since an archive of a few megabytes can hold gigabytes of highly
  // compressed attributes.
  void keepOrApply(const std::string& entryPath, const std::string& target, platform::AppleDouble contents) {
    bool comesLater =
        scan_.haveDirectory ? scan_.names.count(target) > 0 && done_.count(target) == 0 : !exists(target);
    if (!comesLater) {
      applyOne(target, contents);
      return;
    }
    auto held = metadata_.find(target);
    if (held != metadata_.end()) {
      heldBytes_ -= heldSize(held->second);
      metadata_.erase(held);
    }
    uint64_t size = heldSize(contents);
    if (heldBytes_ + size > limits_.maxHeldMetadataBytes) {
      error(entryPath + ": more than " + std::to_string(limits_.maxHeldMetadataBytes) +
            " bytes of attributes held for files not yet extracted, refused");
      return;
    }
    heldBytes_ += size;
    metadata_.emplace(target, std::move(contents));
  }

  bool exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat(under(root_, relative).c_str(), &st) == 0;
  }

  // A later link can change where an earlier one leads; any link that now
  // escapes is removed again.
  void recheckLinks() {
    for (const std::string& link : links_) {
      std::string full = under(root_, link);
      char target[PATH_MAX];
      ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
      if (n < 0) continue;
      target[n] = '\0';
      if (target[0] == '/' || !linkStaysInside(root_, link, target)) {
        ::unlink(full.c_str());
        error(link + ": symbolic link to " + std::string(target) + " leads outside the destination, removed");
      }
    }
  }

  void applyMetadata() {
    for (const auto& [relative, contents] : metadata_) applyOne(relative, contents);
    metadata_.clear();
    heldBytes_ = 0;
  }

  void applyOne(const std::string& relative, const platform::AppleDouble& contents) {
    if (auto failed = applyAttributes(root_, relative, contents)) error(std::move(*failed));
  }

  std::string name_;
  ExtractLimits limits_;
  std::string root_;
  platform::UniqueFd rootFd_;
  std::optional<DeadParts> deadParts_;
  archive* disk_ = nullptr;
  uint64_t entries_ = 0;
  uint64_t written_ = 0;
  std::vector<std::string> links_;
  HeaderScan scan_;
  std::set<std::string> done_;                             // entries written so far
  std::map<std::string, platform::AppleDouble> metadata_;  // for files not yet extracted
  uint64_t heldBytes_ = 0;
  ExtractResult result_;
};

ReadArchive zipReader() {
  ReadArchive reader(archive_read_new());
  archive_read_support_format_zip(reader.get());
  // Names are UTF-8 whatever the flag says: that is what the original writes.
  archive_read_set_options(reader.get(), "zip:hdrcharset=UTF-8");
  return reader;
}

}  // namespace

bool detail::linkStaysInsideWith(const std::string& linkPath, const std::string& target,
                                 const LinkAt& linkAt) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> stack = components(linkPath);
  if (!stack.empty()) stack.pop_back();  // the link's own folder
  std::deque<std::string> pending;
  for (std::string& part : components(target)) pending.push_back(std::move(part));
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
    std::optional<std::string> next = linkAt(joined(stack));
    if (!next) continue;
    if (++hops > kMaxLinkHops) return false;
    if (next->empty() || next->front() == '/') return false;
    stack.pop_back();
    std::vector<std::string> parts = components(*next);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return true;
}

std::optional<std::string> detail::linkOnDisk(const std::string& root, const std::string& relative) {
  std::string full = under(root, relative);
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  char target[PATH_MAX];
  ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
  return n <= 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

bool linkStaysInside(const std::string& root, const std::string& linkPath, const std::string& target) {
  return detail::linkStaysInsideWith(
      linkPath, target, [&root](const std::string& relative) { return detail::linkOnDisk(root, relative); });
}

namespace {

ExtractResult openFailed(archive* reader, const std::string& name) {
  ExtractResult result;
  result.ok = false;
  const char* text = archive_error_string(reader);
  result.errors.push_back(name + ": " + (text ? text : "cannot open"));
  return result;
}

ExtractResult refusedName(const std::string& archiveName, const std::string& entry) {
  ExtractResult result;
  result.ok = false;
  result.errors.push_back(archiveName + ": entry " + printable(entry) +
                          " has a NUL byte in its name, archive refused");
  return result;
}

}  // namespace

ExtractResult extractZipFile(const std::string& archivePath, const std::string& destination,
                             const ExtractLimits& limits, const ExtractOptions& options) {
  int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  HeaderScan scan;
  if (fd >= 0) {
    struct stat st {};
    std::optional<ExtractResult> parallel;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ReadAt readAt = [fd](uint64_t offset, size_t n, uint8_t* out) {
        size_t done = 0;
        while (done < n) {
          ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) return false;
          done += static_cast<size_t>(got);
        }
        return true;
      };
      uint64_t size = static_cast<uint64_t>(st.st_size);
      scan = scanHeaders(readAt, size);
      if (!scan.nulName && !options.sequential)
        parallel = extractParallel(readAt, size, archivePath, destination, limits, options);
    }
    ::close(fd);
    if (scan.nulName) return refusedName(archivePath, *scan.nulName);
    if (parallel) return std::move(*parallel);
  }
  ReadArchive reader = zipReader();
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return openFailed(reader.get(), archivePath);
  return Extractor(archivePath, limits, std::move(scan)).run(reader.get(), destination);
}

ExtractResult extractZipMemory(const void* data, size_t size, const std::string& name,
                               const std::string& destination, const ExtractLimits& limits,
                               const ExtractOptions& options) {
  ReadAt readAt = [data, size](uint64_t offset, size_t n, uint8_t* out) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(out, static_cast<const uint8_t*>(data) + offset, n);
    return true;
  };
  HeaderScan scan = scanHeaders(readAt, size);
  if (scan.nulName) return refusedName(name, *scan.nulName);
  if (!options.sequential) {
    if (auto parallel = extractParallel(readAt, size, name, destination, limits, options))
      return std::move(*parallel);
  }
  ReadArchive reader = zipReader();
  if (archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK) return openFailed(reader.get(), name);
  return Extractor(name, limits, std::move(scan)).run(reader.get(), destination);
}

}  // namespace ditto
