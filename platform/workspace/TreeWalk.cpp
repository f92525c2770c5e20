#include "platform/workspace/TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/workspace/FileFlags.h"
#include "platform/workspace/Forks.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 4096;

// getxattrat(2): the number is the same on every architecture.
constexpr long kGetxattrat = 464;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

bool isDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Calls visit(path, stat) for the item and, for folders, everything below;
// path grows and shrinks in place.
template <typename Visit>
void walk(std::string& path, int depth, Visit& visit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  visit(path, st);
  if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return;
  DirCloser dir{::opendir(path.c_str())};
  if (!dir.dir) return;
  const size_t length = path.size();
  while (dirent* e = ::readdir(dir.dir)) {
    if (isDotOrDotDot(e->d_name)) continue;
    path.push_back('/');
    path.append(e->d_name);
    walk(path, depth + 1, visit);
    path.resize(length);
  }
}

// The size walk, as close to one fstatat per entry as the forks allow:
// folders are read relative to their descriptor, the entry type from the
// listing spares the stat of folders and links, and the only other lookup a
// file costs is its fork attribute, skipped altogether on a file system
// without user attributes. A companion "._name" is looked up only where the
// listing holds one.
// A big tree is walked by a few threads at once: the kernel's lookups, not
// our code, are the cost of a walk, and they run side by side. Folders are
// handed out by path once the walk has seen enough of them to be worth it,
// and only while the helpers are short of work, so a small tree is walked
// by the calling thread alone and a big one hands out whole subtrees.
class WalkPool {
 public:
  WalkPool() : threads_(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxHelpers + 1) - 1) {}

  ~WalkPool() {
    for (auto& t : helpers_) t.join();
  }

  bool wantsWork() {
    if (threads_ == 0 || ++folders_ < kParallelFrom) return false;
    std::lock_guard lock(mutex_);
    return jobs_.size() < 2 * threads_;
  }

  void push(const std::string& path, int depth) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(Job{path, depth});
      if (helpers_.empty()) {
        for (unsigned i = 0; i < threads_; ++i) helpers_.emplace_back([this] { work(); });
      }
    }
    ready_.notify_one();
  }

  // The caller, done with its own part, helps with the rest until all is
  // walked; returns what the helpers counted.
  uint64_t finish() {
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    ready_.notify_all();
    work();
    for (auto& t : helpers_) t.join();
    helpers_.clear();
    return total_.load();
  }

 private:
  static constexpr unsigned kMaxHelpers = 3;
  static constexpr size_t kParallelFrom = 4;

  struct Job {
    std::string path;
    int depth;
  };

  void work();

  const unsigned threads_;
  std::atomic<size_t> folders_{0};
  std::atomic<uint64_t> total_{0};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Job> jobs_;
  size_t busy_ = 1;  // the caller's own walk
  std::vector<std::thread> helpers_;
};

class SizeWalk {
 public:
  explicit SizeWalk(std::string root, WalkPool* pool = nullptr) : path_(std::move(root)), pool_(pool) {}
  // A walk of one folder only, telling each entry it counts.
  SizeWalk(std::string folder, const FolderEntryFn& listed) : path_(std::move(folder)), listed_(listed) {}

  // The folder at the path the walk was made with.
  uint64_t folderAtPath(int depth) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : folder(fd, depth);
  }

  uint64_t folder(int fd, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return 0;
    }
    DirCloser closer{dir};
    const size_t firstName = offsets_.size();
    bool companions = false;
    while (dirent* e = ::readdir(dir)) {
      if (isDotOrDotDot(e->d_name)) continue;
      offsets_.push_back(names_.size());
      types_.push_back(e->d_type);
      names_.append(e->d_name);
      names_.push_back('\0');
      if (e->d_name[0] == '.' && e->d_name[1] == '_') companions = true;
    }
    const size_t endName = offsets_.size();
    // Copies: the walk below may grow names_ and move its text.
    std::unordered_set<std::string> listing;
    if (companions) {
      for (size_t i = firstName; i < endName; ++i) listing.emplace(name(i));
    }
    uint64_t total = 0;
    const size_t length = path_.size();
    for (size_t i = firstName; i < endName; ++i) {
      const char* entry = names_.c_str() + offsets_[i];
      unsigned char type = types_[i];
      if (type == DT_LNK) continue;
      struct stat st {};
      if (type != DT_DIR) {
        if (::fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          type = DT_DIR;
        } else if (!S_ISREG(st.st_mode)) {
          continue;
        }
      }
      path_.push_back('/');
      path_.append(entry);
      if (type == DT_DIR) {
        if (listed_) {
          listed_(name(i), true, 0);
        } else if (depth + 1 < kMaxDepth) {
          if (pool_ && pool_->wantsWork()) {
            pool_->push(path_, depth + 1);
          } else {
            int child = ::openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) total += folder(child, depth + 1);
          }
        }
      } else {
        std::string_view n = name(i);
        if (companions && n.size() > 2 && n.substr(0, 2) == "._" && listing.count(std::string(n.substr(2)))) {
          // counted as the fork of its file
        } else {
          bool companion = companions && listing.count("._" + std::string(n));
          uint64_t bytes = static_cast<uint64_t>(st.st_size) + fork(fd, entry, companion);
          if (listed_) listed_(name(i), false, bytes);
          total += bytes;
        }
      }
      path_.resize(length);
    }
    truncate(firstName);
    return total;
  }

 private:
  std::string_view name(size_t i) const { return std::string_view(names_.c_str() + offsets_[i]); }

  void truncate(size_t firstName) {
    if (firstName < offsets_.size()) names_.resize(offsets_[firstName]);
    offsets_.resize(firstName);
    types_.resize(firstName);
  }

  // The fork of the file entry of the folder fd, at path_.
  uint64_t fork(int fd, const char* entry, bool companion) {
    if (companion) return resourceForkSize(path_, scratch_);
    if (noAttributes_) return 0;
    // A literal, not a static string: a folder watch's thread may walk while
    // the process's statics are destroyed at exit.
    static constexpr char attribute[] = "user.com.apple.ResourceFork";
    static_assert(isUserAttribute(attribute, kResourceForkAttribute));
    ssize_t size = attributeSize(fd, entry, attribute);
    if (size >= 0) return static_cast<uint64_t>(size);
    if (errno == ENOTSUP) noAttributes_ = true;
    return 0;
  }

  // The attribute's size looked up relative to the folder (getxattrat,
  // Linux 6.13), which spares resolving the whole path again; older kernels
  // take the path.
  ssize_t attributeSize(int fd, const char* entry, const char* attribute) {
    static std::atomic<bool> relative{true};
    if (relative.load(std::memory_order_relaxed)) {
      XattrArgs args{};
      long size = ::syscall(kGetxattrat, fd, entry, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
      if (size >= 0 || errno == ENODATA || errno == ENOTSUP || errno == ENOENT)
        return static_cast<ssize_t>(size);
      // An older kernel, or a sandbox that refuses calls it does not know.
      if (errno == ENOSYS || errno == EPERM) relative.store(false, std::memory_order_relaxed);
    }
    return ::lgetxattr(path_.c_str(), attribute, nullptr, 0);
  }

  std::string path_;
  std::string names_;  // the listings of the folders being walked, one after the other
  std::vector<size_t> offsets_;
  std::vector<unsigned char> types_;
  std::string scratch_;
  WalkPool* pool_ = nullptr;
  FolderEntryFn listed_;
  bool noAttributes_ = false;
};

void WalkPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !jobs_.empty() || busy_ == 0; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.back());
      jobs_.pop_back();
      ++busy_;
    }
    total_ += SizeWalk(std::move(job.path), this).folderAtPath(job.depth);
    bool allDone = false;
    {
      std::lock_guard lock(mutex_);
      allDone = --busy_ == 0 && jobs_.empty();
    }
    if (allDone) ready_.notify_all();
  }
}
}  // namespace

uint64_t treeLogicalSize(const std::string& realPath) {
  struct stat st {};
  if (::lstat(realPath.c_str(), &st) != 0) return 0;
  std::string scratch;
  if (S_ISREG(st.st_mode))
    return isForkCompanion(realPath, scratch)
               ? 0
               : static_cast<uint64_t>(st.st_size) + resourceForkSize(realPath, scratch);
  if (!S_ISDIR(st.st_mode)) return 0;
  WalkPool pool;
  uint64_t own = SizeWalk(realPath, &pool).folderAtPath(0);
  return own + pool.finish();
}

uint64_t listFolderSizes(const std::string& realFolder, const FolderEntryFn& listed) {
  return SizeWalk(realFolder, listed).folderAtPath(0);
}

void forEachLockedItem(const std::string& realPath, const std::function<void(const std::string&)>& found) {
  std::string path = realPath;
  auto visit = [&found](const std::string& p, const struct stat&) {
    if (isLocked(p)) found(p);
  };
  walk(path, 0, visit);
}

}  // namespace platform
