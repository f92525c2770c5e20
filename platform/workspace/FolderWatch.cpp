#include "platform/workspace/FolderWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/workspace/Forks.h"
#include "platform/workspace/TreeWalk.h"

namespace platform {
namespace {

// As deep as the walk goes, so both count the same entries.
constexpr int kMaxDepth = 4096;

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                   IN_DONT_FOLLOW | IN_EXCL_UNLINK;

struct Folder {
  std::string path;
  int parent = -1;   // wd of the folder holding it; -1 for a root
  std::string name;  // in the parent
  size_t root = 0;
  int depth = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  // What each entry counts for: files by their logical size, subfolders
  // that could not be watched by a walk of their tree.
  std::unordered_map<std::string, uint64_t> files;
  std::unordered_map<std::string, uint64_t> walked;
  std::unordered_map<std::string, int> folders;  // watched subfolders by wd
};

struct Root {
  std::string path;
  int wd = -1;          // -1 while it is measured by walking
  uint64_t walked = 0;  // its walked size then
};

}  // namespace

struct FolderWatch::Impl {
  Options options;
  std::vector<Root> roots;
  std::unordered_map<int, Folder> folders;
  std::unordered_set<int> withWalked;  // folders holding walked subfolders
  std::vector<uint64_t> watchedBytes;  // per root, modular sums
  std::unique_ptr<std::atomic<uint64_t>[]> published;
  std::atomic<size_t> watchCount{0}, unwatchedCount{0};
  std::atomic<uint64_t> overflows{0}, passes{0};
  int fd = -1;
  int stopFd = -1;
  std::string scratch;
  std::thread thread;

  void open() { fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

  void add(size_t root, uint64_t bytes) { watchedBytes[root] += bytes; }
  void subtract(size_t root, uint64_t bytes) { watchedBytes[root] -= bytes; }

  // The logical size a regular file counts for, as the walk counts it.
  uint64_t fileSize(const std::string& path, const struct stat& st) {
    if (isForkCompanion(path, scratch)) return 0;
    return static_cast<uint64_t>(st.st_size) + resourceForkSize(path, scratch);
  }

  // Watches the folder at path and measures what it holds; -1 when it
  // cannot be watched (the caller then walks it).
  int addFolder(const std::string& path, int parent, const std::string& name, size_t root, int depth) {
    if (fd < 0 || folders.size() >= options.maxWatches) return -1;
    int wd = ::inotify_add_watch(fd, path.c_str(), kFolderEvents);
    if (wd < 0) return -1;
    // The same folder reached under a second name (it moved while we
    // looked): the kernel hands back the watch it already has.
    if (folders.count(wd)) dropFolder(wd, false);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ::inotify_rm_watch(fd, wd);
      return -1;
    }
    Folder& f = folders[wd];
    f.path = path;
    f.parent = parent;
    f.name = name;
    f.root = root;
    f.depth = depth;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    // The watch is set before the folder is read: whatever changes from now
    // on is in the queue, whatever changed before is in the listing.
    std::vector<std::string> subfolders;
    listFolderSizes(path, [&](std::string_view entry, bool folder, uint64_t bytes) {
      if (folder) {
        subfolders.emplace_back(entry);
      } else {
        f.files.emplace(entry, bytes);
        add(root, bytes);
      }
    });
    for (const auto& entry : subfolders) refreshOne(wd, entry);
    return wd;
  }

  // Forgets a watched folder and everything below it.
  void dropFolder(int wd, bool removeWatch) {
    auto it = folders.find(wd);
    if (it == folders.end()) return;
    std::vector<int> children;
    for (const auto& [name, child] : it->second.folders) children.push_back(child);
    for (int child : children) dropFolder(child, removeWatch);
    it = folders.find(wd);
    if (it == folders.end()) return;
    Folder& f = it->second;
    for (const auto& [name, bytes] : f.files) subtract(f.root, bytes);
    for (const auto& [name, bytes] : f.walked) subtract(f.root, bytes);
    withWalked.erase(wd);
    if (f.parent >= 0) {
      if (auto p = folders.find(f.parent); p != folders.end()) {
        if (auto c = p->second.folders.find(f.name); c != p->second.folders.end() && c->second == wd)
          p->second.folders.erase(c);
      }
    } else if (roots[f.root].wd == wd) {
      roots[f.root].wd = -1;
    }
    if (removeWatch) ::inotify_rm_watch(fd, wd);
    folders.erase(it);
  }

  // Measures one entry of a watched folder afresh from what is on disk now,
  // so that events may come late, twice or merged.
  void refreshOne(int wd, const std::string& name) {
    auto it = folders.find(wd);
    if (it == folders.end()) return;
    std::string path = it->second.path + "/" + name;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    {
      Folder& f = it->second;
      if (auto file = f.files.find(name); file != f.files.end()) {
        subtract(f.root, file->second);
        f.files.erase(file);
      }
      if (auto w = f.walked.find(name); w != f.walked.end()) {
        subtract(f.root, w->second);
        f.walked.erase(w);
        if (f.walked.empty()) withWalked.erase(wd);
      }
      if (auto c = f.folders.find(name); c != f.folders.end()) {
        auto child = folders.find(c->second);
        // A folder event that leaves the same folder under the name (its
        // mode, its dates) changes no size.
        if (exists && S_ISDIR(st.st_mode) && child != folders.end() && child->second.dev == st.st_dev &&
            child->second.ino == st.st_ino)
          return;
        dropFolder(c->second, true);
      }
    }
    if (!exists) return;
    it = folders.find(wd);
    if (it == folders.end()) return;
    const size_t root = it->second.root;
    const int depth = it->second.depth;
    if (S_ISREG(st.st_mode)) {
      uint64_t bytes = fileSize(path, st);
      it->second.files[name] = bytes;
      add(root, bytes);
    } else if (S_ISDIR(st.st_mode) && depth + 1 < kMaxDepth) {
      int child = addFolder(path, wd, name, root, depth + 1);
      it = folders.find(wd);
      if (it == folders.end()) return;
      if (child >= 0) {
        it->second.folders[name] = child;
      } else {
        uint64_t bytes = treeLogicalSize(path);
        it->second.walked[name] = bytes;
        withWalked.insert(wd);
        add(root, bytes);
      }
    }
  }

  // An entry and its fork partner ("name" and "._name"), whose sizes
  // depend on each other.
  void refresh(int wd, const std::string& name) {
    refreshOne(wd, name);
    auto it = folders.find(wd);
    if (it == folders.end()) return;
    std::string partner = name.size() > 2 && name.compare(0, 2, "._") == 0 ? name.substr(2) : "._" + name;
    if (it->second.files.count(partner)) refreshOne(wd, partner);
  }

  // Watches the root if it is a folder, else (or when it cannot be
  // watched) measures it by walking.
  void setRoot(size_t i) {
    Root& r = roots[i];
    if (r.wd >= 0) dropFolder(r.wd, true);
    r.walked = 0;
    struct stat st {};
    const bool exists = ::lstat(r.path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      int wd = addFolder(r.path, -1, "", i, 0);
      if (wd >= 0) {
        roots[i].wd = wd;
        return;
      }
    }
    roots[i].walked = exists ? treeLogicalSize(r.path) : 0;
  }

  void rebuild() {
    if (fd >= 0) ::close(fd);
    folders.clear();
    withWalked.clear();
    for (auto& r : roots) r.wd = -1;
    for (auto& bytes : watchedBytes) bytes = 0;
    open();
    for (size_t i = 0; i < roots.size(); ++i) setRoot(i);
  }

  bool anyWalked() const {
    if (!withWalked.empty()) return true;
    for (const auto& r : roots)
      if (r.wd < 0) return true;
    return false;
  }

  // Everything measured by walking, measured again (and watched, where a
  // watch can now be had).
  void rewalk() {
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i].wd < 0) setRoot(i);
    std::vector<std::pair<int, std::string>> entries;
    for (int wd : withWalked) {
      if (auto it = folders.find(wd); it != folders.end())
        for (const auto& [name, bytes] : it->second.walked) entries.emplace_back(wd, name);
    }
    for (const auto& [wd, name] : entries) refreshOne(wd, name);
  }

  void publish() {
    size_t unwatched = 0;
    for (int wd : withWalked)
      if (auto it = folders.find(wd); it != folders.end()) unwatched += it->second.walked.size();
    for (size_t i = 0; i < roots.size(); ++i) {
      published[i].store(watchedBytes[i] + roots[i].walked, std::memory_order_release);
      if (roots[i].wd < 0) ++unwatched;
    }
    watchCount.store(folders.size());
    unwatchedCount.store(unwatched);
    passes.fetch_add(1);
  }

  // One read of the kernel's queue.
  void handleEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    bool overflow = false;
    std::set<std::pair<int, std::string>> dirty;
    std::set<size_t> lostRoots;
    for (char* at = buffer; at < buffer + n;) {
      auto* e = reinterpret_cast<struct inotify_event*>(at);
      at += sizeof(struct inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) overflow = true;
      if (overflow) continue;
      auto it = folders.find(e->wd);
      if (it == folders.end()) continue;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A subfolder's own departure is handled through its parent's event;
        // a root that went away is measured afresh below.
        if (it->second.parent < 0 || (e->mask & IN_IGNORED)) {
          const size_t root = it->second.root;
          const bool isRoot = it->second.parent < 0;
          dropFolder(e->wd, !(e->mask & IN_IGNORED));
          if (isRoot) {
            roots[root].wd = -1;
            lostRoots.insert(root);
          }
        }
        continue;
      }
      if (e->len > 0) dirty.emplace(e->wd, std::string(e->name));
    }
    if (overflow) {
      overflows.fetch_add(1);
      rebuild();
      return;
    }
    for (const auto& [wd, name] : dirty) refresh(wd, name);
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i].wd < 0 && lostRoots.count(i)) setRoot(i);
  }

  void run() {
    auto lastWalk = std::chrono::steady_clock::now();
    for (;;) {
      const bool walking = anyWalked();
      int timeout = walking ? static_cast<int>(options.rewalkEvery.count()) : -1;
      pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
      int ready = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) return;
      if (options.beforeRead) options.beforeRead();
      if (fd >= 0 && (fds[1].revents & POLLIN)) handleEvents();
      auto now = std::chrono::steady_clock::now();
      if (walking && now - lastWalk >= options.rewalkEvery) {
        rewalk();
        lastWalk = now;
      }
      publish();
    }
  }
};

FolderWatch::FolderWatch(std::vector<std::string> realPaths) : FolderWatch(std::move(realPaths), Options{}) {}

FolderWatch::FolderWatch(std::vector<std::string> realPaths, Options options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  for (auto& path : realPaths) m.roots.push_back(Root{std::move(path)});
  m.watchedBytes.assign(m.roots.size(), 0);
  m.published = std::make_unique<std::atomic<uint64_t>[]>(m.roots.size());
  m.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m.open();
  for (size_t i = 0; i < m.roots.size(); ++i) m.setRoot(i);
  m.publish();
  // Without a way to stop it, the thread is never started: the figures
  // then stay those of the first measure.
  if (m.stopFd >= 0) m.thread = std::thread([&m] { m.run(); });
}

FolderWatch::~FolderWatch() {
  Impl& m = *impl_;
  if (m.thread.joinable()) {
    uint64_t one = 1;
    // The eventfd cannot be full: only this one write ever happens.
    [[maybe_unused]] ssize_t written = ::write(m.stopFd, &one, sizeof one);
    m.thread.join();
  }
  if (m.fd >= 0) ::close(m.fd);
  if (m.stopFd >= 0) ::close(m.stopFd);
}

std::vector<uint64_t> FolderWatch::sizes() const {
  std::vector<uint64_t> out(impl_->roots.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = impl_->published[i].load(std::memory_order_acquire);
  return out;
}

FolderWatch::Stats FolderWatch::stats() const {
  return Stats{impl_->watchCount.load(), impl_->unwatchedCount.load(), impl_->overflows.load(),
               impl_->passes.load()};
}

size_t FolderWatch::defaultMaxWatches() {
  std::ifstream limit("/proc/sys/fs/inotify/max_user_watches");
  size_t watches = 0;
  if (!(limit >> watches) || watches == 0) watches = 8192;
  return watches / 4;
}

}  // namespace platform
