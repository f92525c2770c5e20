// Extraction from the central directory: the whole archive is planned first
// on one thread, with every refusal and cap the sequential reader applies
// (names, links, entry count, bytes), against a model of the destination
// made of what is already on disk and what the plan adds; only then are
// folders and links made and the files inflated on a pool of threads.
//
// Each file is written under a hidden name in its folder and renamed over
// its final name once every byte is there and its CRC-32 matches, so an
// interrupted or failed extraction never leaves a short file under a real
// name. Whatever the plan cannot decide exactly as the sequential reader
// would (duplicate names, a file where a folder must go, names that are not
// UTF-8, ...) sends the whole archive to that reader before anything but the
// destination folder is made.
#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/UniqueFd.h"
#include "platform/workspace/AppleDouble.h"
#include "tools/ditto/ExtractInternal.h"

namespace ditto::detail {
namespace {

// Entries up to this size are inflated whole, in one call, from a buffer
// holding their compressed bytes; larger ones stream through zlib, so that
// no thread holds more than twice this much.
constexpr uint64_t kWholeEntryBytes = 16u << 20;
constexpr size_t kChunk = 1u << 20;
constexpr uint64_t kMaxLinkTarget = PATH_MAX - 1;

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 4 || s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

enum class Kind { Folder, File, Link, Metadata };

struct Planned {
  size_t entry;      // index in the directory
  std::string path;  // below the destination
  Kind kind;
  mode_t perm = 0;
  bool implicitFolder = false;  // made only to hold an entry
  std::string target;           // of a link
  bool removed = false;         // a link that a later one made escape
};

struct Worker {
  libdeflate_decompressor* decompressor = nullptr;
  std::vector<uint8_t> in, out;
  Worker() : decompressor(libdeflate_alloc_decompressor()) {}
  ~Worker() { libdeflate_free_decompressor(decompressor); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
};

class ParallelExtractor {
 public:
  ParallelExtractor(const ReadAt& readAt, std::string name, const ExtractLimits& limits,
                    const ExtractOptions& options, ZipDirectory directory)
      : readAt_(readAt),
        name_(std::move(name)),
        limits_(limits),
        options_(options),
        dir_(std::move(directory)) {
    entryErrors_.resize(dir_.entries.size());
  }

  std::optional<ExtractResult> run(const std::string& destination) {
    if (!makeFolders(destination))
      return fail(destination + ": cannot create folder: " + std::strerror(errno));
    char resolved[PATH_MAX];
    if (!::realpath(destination.c_str(), resolved)) return fail(destination + ": " + std::strerror(errno));
    root_ = resolved;
    if (limits_.maxBytes == 0) limits_.maxBytes = defaultMaxBytes(root_);
    if (!plan()) return std::nullopt;

    rootFd_ = platform::UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd_) return fail(errnoText(root_));
    removeDeadParts();
    makeFoldersAndLinks();
    inflateFiles();
    fixFolders();
    applyMetadata();

    ExtractResult result;
    result.fromDirectory = true;
    for (auto& lines : entryErrors_)
      for (auto& line : lines) result.errors.push_back(std::move(line));
    for (auto& line : trailingErrors_) result.errors.push_back(std::move(line));
    result.ok = result.errors.empty();
    return result;
  }

 private:
  static ExtractResult fail(const std::string& text) {
    ExtractResult result;
    result.ok = false;
    result.errors.push_back(text);
    return result;
  }
  void error(size_t entry, std::string text) { entryErrors_[entry].push_back(std::move(text)); }

  // The model of the destination: what the plan makes, else what is on disk.
  enum class Seen { Absent, Folder, File, Link, Other };
  Seen seen(const std::string& relative, std::string* target = nullptr) const {
    auto it = byPath_.find(relative);
    if (it != byPath_.end()) {
      const Planned& p = planned_[it->second];
      if (p.kind == Kind::Link) {
        if (target) *target = p.target;
        return Seen::Link;
      }
      return p.kind == Kind::Folder ? Seen::Folder : Seen::File;
    }
    struct stat st {};
    if (::lstat(under(root_, relative).c_str(), &st) != 0) return Seen::Absent;
    if (S_ISDIR(st.st_mode)) return Seen::Folder;
    if (S_ISREG(st.st_mode)) return Seen::File;
    if (S_ISLNK(st.st_mode)) {
      if (target) *target = linkOnDisk(root_, relative).value_or("");
      return Seen::Link;
    }
    return Seen::Other;
  }
  bool staysInside(const std::string& link, const std::string& target) const {
    return linkStaysInsideWith(link, target,
                               [this](const std::string& relative) -> std::optional<std::string> {
                                 std::string t;
                                 if (seen(relative, &t) != Seen::Link) return std::nullopt;
                                 return t;
                               });
  }

  void add(Planned p) {
    byPath_[p.path] = planned_.size();
    planned_.push_back(std::move(p));
  }

  bool countBytes(size_t entry, uint64_t n, const std::string& path, bool file) {
    // Declared sizes can be anything: the sum must not wrap round.
    if (n <= limits_.maxBytes - written_) {
      written_ += n;
      return true;
    }
    error(entry,
          name_ + ": contents exceed " + std::to_string(limits_.maxBytes) + " bytes, extraction stopped");
    // What the sequential reader says of the file it had begun and removed.
    if (file) error(entry, path + ": incomplete, removed");
    return false;
  }

  // False: the archive goes to the sequential reader.
  bool plan() {
    for (size_t i = 0; i < dir_.entries.size(); ++i) {
      const ZipEntryInfo& e = dir_.entries[i];
      if (!validUtf8(e.name)) return false;
      std::string path, why;
      if (!cleanEntryPath(e.name, path, why)) {
        error(i, why);
        continue;
      }
      mode_t type = e.mode & S_IFMT;
      if (isMetadataPath(path)) {
        std::vector<std::string> parts = components(path);
        parts.erase(parts.begin());
        if (type != S_IFREG || parts.empty() || parts.back().size() <= 2 ||
            parts.back().compare(0, 2, "._") != 0)
          continue;
        if (!countBytes(i, e.size, path, false)) break;
        if (e.size > limits_.maxMetadataEntryBytes) {
          error(i, path + ": more than " + std::to_string(limits_.maxMetadataEntryBytes) +
                       " bytes of attributes refused");
          continue;
        }
        parts.back() = parts.back().substr(2);
        metadata_.push_back({i, joined(parts)});
        continue;
      }
      Planned p{i, path, Kind::File, 0, false, {}, false};
      if (type == S_IFLNK) {
        if (e.size > kMaxLinkTarget) return false;
        std::vector<uint8_t> bytes;
        std::string ignored;
        if (!inflateToMemory(e, planWorker_, bytes, ignored)) return false;
        p.kind = Kind::Link;
        p.target.assign(bytes.begin(), bytes.end());
        if (p.target.find('\0') != std::string::npos) return false;
        if (p.target.empty()) {
          error(i, path + ": symbolic link without a target refused");
          continue;
        }
        if (p.target.front() == '/') {
          error(i, path + ": symbolic link to an absolute path (" + p.target + ") refused");
          continue;
        }
        if (!staysInside(path, p.target)) {
          error(i, path + ": symbolic link to " + p.target + " leads outside the destination, refused");
          continue;
        }
      } else if (type == S_IFREG || type == S_IFDIR) {
        p.kind = type == S_IFDIR ? Kind::Folder : Kind::File;
        p.perm = e.mode & 0775;
      } else {
        error(i, path + ": entry of an unsupported kind refused");
        continue;
      }

      // Every folder on the way must be a folder, never a link.
      std::vector<std::string> parts = components(path);
      std::string prefix;
      bool through = false;
      for (size_t k = 0; k + 1 < parts.size(); ++k) {
        prefix += (k ? "/" : "") + parts[k];
        Seen s = seen(prefix);
        if (s == Seen::Link) {
          error(i, path + ": cannot extract through the symbolic link " + prefix);
          through = true;
          break;
        }
        if (s == Seen::File || s == Seen::Other) return false;
        if (s == Seen::Absent) add(Planned{i, prefix, Kind::Folder, 0, true, {}, false});
      }
      if (through) continue;
      if (auto same = byPath_.find(path); same != byPath_.end()) {
        // A folder named again (or after its contents) takes the later mode.
        Planned& earlier = planned_[same->second];
        if (p.kind != Kind::Folder || earlier.kind != Kind::Folder)
          return false;  // a second entry of one name
        earlier.entry = i;
        earlier.perm = p.perm;
        earlier.implicitFolder = false;
        continue;
      }
      Seen last = seen(path);
      if (p.kind == Kind::Folder ? (last != Seen::Absent && last != Seen::Folder) : last == Seen::Folder)
        return false;
      if (p.kind == Kind::File && !countBytes(i, e.size, path, true)) break;
      add(std::move(p));
    }
    if (dir_.moreEntries)
      trailingErrors_.push_back(name_ + ": more than " + std::to_string(limits_.maxEntries) +
                                " entries, extraction stopped");
    // A later link can change where an earlier one leads.
    for (Planned& p : planned_) {
      if (p.kind != Kind::Link || staysInside(p.path, p.target)) continue;
      p.removed = true;
      byPath_.erase(p.path);
      trailingErrors_.push_back(p.path + ": symbolic link to " + p.target +
                                " leads outside the destination, removed");
    }
    return true;
  }

  static timespec at(int64_t seconds) { return timespec{static_cast<time_t>(seconds), 0}; }
  std::array<timespec, 2> times(const ZipEntryInfo& e) const {
    timespec now{0, UTIME_NOW};
    return {e.atime ? at(*e.atime) : now, at(e.mtime)};
  }

  // Before anything is made: the folders still missing cannot hold any.
  void removeDeadParts() {
    DeadParts dead(rootFd_.get());
    for (const Planned& p : planned_) {
      if (p.removed) continue;
      if (p.kind == Kind::Folder) {
        dead.sweep(p.path);
      } else {
        size_t slash = p.path.rfind('/');
        dead.sweep(slash == std::string::npos ? std::string() : p.path.substr(0, slash));
      }
    }
  }

  void makeFoldersAndLinks() {
    for (Planned& p : planned_) {
      if (p.kind != Kind::Folder && p.kind != Kind::Link) continue;
      if (p.removed) continue;
      std::vector<std::string> parts = components(p.path);
      platform::UniqueFd folder = openFolder(rootFd_.get(), parts, parts.size() - 1);
      if (!folder) {
        error(p.entry, errnoText(p.path));
        continue;
      }
      const std::string& leaf = parts.back();
      if (p.kind == Kind::Folder) {
        if (::mkdirat(folder.get(), leaf.c_str(), 0777) != 0 && errno != EEXIST)
          error(p.entry, errnoText(p.path));
        continue;
      }
      std::string hidden = partName(p.entry);
      const uint64_t part = partFiles().add(folder.get(), hidden, [&] {
        return ::symlinkat(p.target.c_str(), folder.get(), hidden.c_str()) == 0;
      });
      if (part == 0 || !partFiles().done(part, [&] {
            if (::renameat(folder.get(), hidden.c_str(), folder.get(), leaf.c_str()) == 0) return true;
            const int error = errno;
            ::unlinkat(folder.get(), hidden.c_str(), 0);
            errno = error;
            return false;
          })) {
        error(p.entry, errnoText(p.path));
        continue;
      }
      auto t = times(dir_.entries[p.entry]);
      ::utimensat(folder.get(), leaf.c_str(), t.data(), AT_SYMLINK_NOFOLLOW);
    }
  }

  unsigned jobCount(size_t files) const {
    unsigned jobs = options_.jobs;
    if (jobs == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      jobs = ::sched_getaffinity(0, sizeof set, &set) == 0
                 ? static_cast<unsigned>(CPU_COUNT(&set))
                 : std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, files)));
  }

  void inflateFiles() {
    std::vector<size_t> files;
    for (size_t k = 0; k < planned_.size(); ++k)
      if (planned_[k].kind == Kind::File) files.push_back(k);
    if (files.empty()) return;
    // The largest first, so that no big entry starts last and runs alone.
    std::stable_sort(files.begin(), files.end(), [this](size_t a, size_t b) {
      return dir_.entries[planned_[a].entry].compressedSize > dir_.entries[planned_[b].entry].compressedSize;
    });
    std::atomic<size_t> next{0};
    auto work = [&] {
      Worker w;
      for (size_t k; (k = next.fetch_add(1)) < files.size();) writeFile(planned_[files[k]], w);
    };
    unsigned jobs = jobCount(files.size());
    std::vector<std::thread> pool;
    for (unsigned j = 1; j < jobs; ++j) {
      pool.emplace_back([&work] {
        pthread_setname_np(pthread_self(), "ditto-inflate");
        work();
      });
    }
    work();
    for (std::thread& t : pool) t.join();
  }

  // Runs on the pool: each entry's errors go to its own slot only.
  void writeFile(const Planned& p, Worker& w) {
    const ZipEntryInfo& e = dir_.entries[p.entry];
    std::vector<std::string> parts = components(p.path);
    platform::UniqueFd folder = openFolder(rootFd_.get(), parts, parts.size() - 1);
    if (!folder) {
      error(p.entry, errnoText(p.path));
      return;
    }
    std::string hidden = partName(p.entry);
    platform::UniqueFd out;
    const uint64_t part = partFiles().add(folder.get(), hidden, [&] {
      out.reset(
          ::openat(folder.get(), hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return out.valid();
    });
    if (part == 0) {
      error(p.entry, errnoText(p.path));
      return;
    }
    std::string why;
    bool ok = inflateToFile(e, w, out.get(), why);
    if (ok && ::fchmod(out.get(), p.perm) != 0) ok = (why = errnoText("mode"), false);
    auto t = times(e);
    if (ok && ::futimens(out.get(), t.data()) != 0) ok = (why = errnoText("times"), false);
    int closed = ::close(out.release());
    if (ok && closed != 0) ok = (why = std::strerror(errno), false);
    partFiles().done(part, [&] {
      if (ok && ::renameat(folder.get(), hidden.c_str(), folder.get(), parts.back().c_str()) != 0)
        ok = (why = std::strerror(errno), false);
      if (!ok) ::unlinkat(folder.get(), hidden.c_str(), 0);
    });
    if (!ok) {
      error(p.entry, p.path + ": " + why);
      error(p.entry, p.path + ": incomplete, removed");
    }
  }

  // Inflates the entry, handing the bytes to sink in order; checks the size
  // and the CRC-32 against the directory.
  template <typename Sink>
  bool inflate(const ZipEntryInfo& e, Worker& w, Sink sink, std::string& why) const {
    uint32_t crc = 0;
    auto deliver = [&](const uint8_t* data, size_t n) {
      crc = libdeflate_crc32(crc, data, n);
      return sink(data, n);
    };
    if (e.method == 0) {
      w.in.resize(static_cast<size_t>(std::min<uint64_t>(e.size, kChunk)));
      for (uint64_t done = 0; done < e.size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(e.size - done, kChunk));
        if (!readAt_(e.dataOffset + done, n, w.in.data())) return (why = "cannot read the archive", false);
        if (!deliver(w.in.data(), n)) return (why = std::strerror(errno), false);
        done += n;
      }
    } else if (!options_.streamingOnly && e.size <= kWholeEntryBytes &&
               e.compressedSize <= kWholeEntryBytes) {
      w.in.resize(static_cast<size_t>(e.compressedSize));
      w.out.resize(static_cast<size_t>(e.size));
      if (!w.in.empty() && !readAt_(e.dataOffset, w.in.size(), w.in.data()))
        return (why = "cannot read the archive", false);
      switch (libdeflate_deflate_decompress(w.decompressor, w.in.data(), w.in.size(), w.out.data(),
                                            w.out.size(), nullptr)) {
        case LIBDEFLATE_SUCCESS:
          break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
          return (why = "more data than the archive declares", false);
        case LIBDEFLATE_SHORT_OUTPUT:
          return (why = "less data than the archive declares", false);
        default:
          return (why = "damaged compressed data", false);
      }
      if (!w.out.empty() && !deliver(w.out.data(), w.out.size())) return (why = std::strerror(errno), false);
    } else if (!inflateStreaming(e, w, deliver, why)) {
      return false;
    }
    if (crc != e.crc) {
      char text[96];
      std::snprintf(text, sizeof text, "wrong CRC-32: %08x, the archive says %08x", crc, e.crc);
      return (why = text, false);
    }
    return true;
  }

  template <typename Deliver>
  bool inflateStreaming(const ZipEntryInfo& e, Worker& w, Deliver& deliver, std::string& why) const {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return (why = "cannot start inflating", false);
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    w.in.resize(kChunk);
    w.out.resize(kChunk);
    uint64_t read = 0, produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && read < e.compressedSize) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(e.compressedSize - read, kChunk));
        if (!readAt_(e.dataOffset + read, n, w.in.data())) return (why = "cannot read the archive", false);
        read += n;
        z.next_in = w.in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = w.out.data();
      z.avail_out = static_cast<uInt>(w.out.size());
      rc = ::inflate(&z, Z_NO_FLUSH);
      // No progress without more input: the compressed data ends early.
      if (rc == Z_BUF_ERROR) return (why = "less data than the archive declares", false);
      if (rc != Z_OK && rc != Z_STREAM_END) return (why = "damaged compressed data", false);
      size_t n = w.out.size() - z.avail_out;
      if (produced + n > e.size) return (why = "more data than the archive declares", false);
      produced += n;
      if (n > 0 && !deliver(w.out.data(), n)) return (why = std::strerror(errno), false);
    }
    if (produced != e.size) return (why = "less data than the archive declares", false);
    return true;
  }

  bool inflateToFile(const ZipEntryInfo& e, Worker& w, int fd, std::string& why) const {
    return inflate(
        e, w, [fd](const uint8_t* data, size_t n) { return writeAll(fd, data, n); }, why);
  }

  bool inflateToMemory(const ZipEntryInfo& e, Worker& w, std::vector<uint8_t>& bytes,
                       std::string& why) const {
    bytes.clear();
    bytes.reserve(static_cast<size_t>(e.size));
    return inflate(
        e, w,
        [&bytes](const uint8_t* data, size_t n) {
          bytes.insert(bytes.end(), data, data + n);
          return true;
        },
        why);
  }

  // Folder modes and times once everything inside is written, the deepest
  // first, so that a folder without write permission still gets its files.
  void fixFolders() {
    std::vector<const Planned*> folders;
    for (const Planned& p : planned_)
      if (p.kind == Kind::Folder && !p.implicitFolder) folders.push_back(&p);
    std::sort(folders.begin(), folders.end(),
              [](const Planned* a, const Planned* b) { return a->path > b->path; });
    for (const Planned* p : folders) {
      std::vector<std::string> parts = components(p->path);
      platform::UniqueFd folder = openFolder(rootFd_.get(), parts, parts.size() - 1);
      if (!folder) continue;
      // Opened without following a link, so that the mode lands on this folder.
      platform::UniqueFd self(
          ::openat(folder.get(), parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!self) continue;
      auto t = times(dir_.entries[p->entry]);
      if (::fchmod(self.get(), p->perm) != 0 || ::futimens(self.get(), t.data()) != 0)
        error(p->entry, errnoText(p->path));
    }
  }

  // One entry at a time, applied as soon as it is read: every file is
  // already in place.
  void applyMetadata() {
    Worker w;
    std::vector<uint8_t> bytes;
    for (const auto& [entry, target] : metadata_) {
      std::string why;
      std::string path = cleanName(entry);
      if (!inflateToMemory(dir_.entries[entry], w, bytes, why)) {
        error(entry, path + ": " + why);
        continue;
      }
      auto parsed = platform::parseAppleDouble(bytes);
      if (!parsed) {
        error(entry, path + ": " + parsed.error());
        continue;
      }
      if (auto failed = applyAttributes(root_, target, *parsed)) error(entry, std::move(*failed));
    }
    std::vector<uint8_t>().swap(bytes);
  }

  std::string cleanName(size_t entry) const {
    std::string clean, why;
    cleanEntryPath(dir_.entries[entry].name, clean, why);
    return clean;
  }

  const ReadAt& readAt_;
  std::string name_;
  ExtractLimits limits_;
  ExtractOptions options_;
  ZipDirectory dir_;
  Worker planWorker_;
  std::string root_;
  platform::UniqueFd rootFd_;
  uint64_t written_ = 0;
  std::vector<Planned> planned_;
  std::map<std::string, size_t> byPath_;
  std::vector<std::pair<size_t, std::string>> metadata_;
  std::vector<std::vector<std::string>> entryErrors_;
  std::vector<std::string> trailingErrors_;
};

}  // namespace

// Nothing swapped in on the way leads elsewhere: in one call where the
// kernel resolves beneath a folder, else component after component.
platform::UniqueFd openFolder(int rootFd, const std::vector<std::string>& parts, size_t count) {
  static std::atomic<bool> beneathWorks{true};
  if (count > 0 && beneathWorks.load(std::memory_order_relaxed)) {
    std::string relative;
    for (size_t i = 0; i < count; ++i) relative += (i ? "/" : "") + parts[i];
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return platform::UniqueFd(static_cast<int>(fd));
    if (errno == ENOSYS || errno == EPERM) {
      beneathWorks.store(false, std::memory_order_relaxed);  // no openat2 here (or a filter refuses it)
    } else if (errno != EAGAIN) {                            // a rename meanwhile: walk instead
      return platform::UniqueFd();
    }
  }
  platform::UniqueFd current(::dup(rootFd));
  for (size_t i = 0; i < count && current.valid(); ++i)
    current = platform::UniqueFd(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return current;
}

namespace {
constexpr std::string_view kPartPrefix = ".ditto-part-";

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

std::string partName(size_t entry) {
  return std::string(kPartPrefix) + std::to_string(::getpid()) + "-" + std::to_string(entry);
}

std::optional<pid_t> partOwner(std::string_view name) {
  if (!name.starts_with(kPartPrefix)) return std::nullopt;
  name.remove_prefix(kPartPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash);
  // Written by partName: no sign, no leading zero, an entry number after.
  if (!allDigits(pid) || pid.front() == '0' || pid.size() > 10 || !allDigits(name.substr(dash + 1)))
    return std::nullopt;
  const long long value = std::stoll(std::string(pid));
  if (value > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(value);
}

void DeadParts::sweep(const std::string& relative) {
  const std::vector<std::string> parts = components(relative);
  // Deepest first; a folder already read had every folder above it read too.
  for (size_t count = parts.size() + 1; count-- > 0;) {
    std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    if (!swept_.insert(joined(prefix)).second) return;
    platform::UniqueFd folder = openFolder(rootFd_, parts, count);
    if (!folder) continue;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(folder.get()), ::closedir);
    if (!dir) continue;
    const int fd = folder.release();  // the stream's now
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir.get())) {
      std::optional<pid_t> owner = partOwner(entry->d_name);
      if (!owner || *owner == self) continue;
      // EPERM means a process of another user runs under that id.
      if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
      ::unlinkat(fd, entry->d_name, 0);  // never a folder: without AT_REMOVEDIR
    }
  }
}

void PartFiles::removeAllAndEnd(int signal) {
  gate_.lock();  // never released: the process ends here
  mutex_.lock();
  for (const auto& [token, part] : parts_) ::unlinkat(part.folder, part.name.c_str(), 0);
  // Ended by the signal itself, so the parent sees how it ended.
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

PartFiles& partFiles() {
  static PartFiles* parts = new PartFiles;  // never destroyed: the signal's thread may use it at exit
  return *parts;
}

std::optional<ExtractResult> extractParallel(const ReadAt& readAt, uint64_t archiveSize,
                                             const std::string& name, const std::string& destination,
                                             const ExtractLimits& limits, const ExtractOptions& options) {
  std::string why;
  auto directory = readZipDirectory(readAt, archiveSize, limits.maxEntries, why);
  if (!directory) return std::nullopt;
  return ParallelExtractor(readAt, name, limits, options, std::move(*directory)).run(destination);
}

}  // namespace ditto::detail

namespace ditto {

void removePartsOnStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // One the tool was started with ignored stays ignored, as nohup asks.
    struct sigaction was {};
    if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaddset(&stops, signal);
  }
  // Blocked here, before any other thread starts, so every later thread
  // inherits the mask and only the waiting thread ever takes them.
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    pthread_setname_np(pthread_self(), "ditto-signals");
    int signal = 0;
    while (::sigwait(&stops, &signal) != 0) {
    }
    detail::partFiles().removeAllAndEnd(signal);
  }).detach();
}

}  // namespace ditto
