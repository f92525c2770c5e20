// The logical sizes of a few folder trees (the measure of treeLogicalSize),
// kept up to date from the kernel's change notifications, so that a reader
// asking ten times a second pays for an atomic load instead of a walk.
//
// Each folder of a tree gets one inotify watch; a per-file size cache lets
// a change re-measure only the entry it names (and its fork companion).
// Where notifications cannot be trusted the figure is walked again:
//   - after the kernel's queue overflowed (IN_Q_OVERFLOW), the whole set;
//   - a folder that cannot be watched (no watch left, no read access) is
//     walked again on every pass of the watcher, about every rewalkEvery;
//   - a root that is missing or not a folder is looked at on every pass and
//     watched as soon as it is a folder.
// Notifications are the kernel's, so files written by other users (the
// privileged helper) are seen as well as our own.
//
// Threads: the constructor measures and sets the watches on the calling
// thread, then starts one watcher thread that owns every cache and watch.
// sizes() and stats() may be called from any thread at any time; they read
// what the watcher published after its last batch of changes. The
// destructor stops and joins the watcher and closes the inotify instance
// (releasing every watch at once); it must not run on the watcher thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FolderWatch {
 public:
  struct Options {
    // Watches this instance may hold; folders beyond are walked instead.
    // The default leaves most of a user's inotify allowance to others.
    size_t maxWatches = defaultMaxWatches();
    // How often folders that are not watched are walked again.
    std::chrono::milliseconds rewalkEvery{100};
    // Runs on the watcher thread before each read of the kernel's queue.
    std::function<void()> beforeRead;
  };

  struct Stats {
    size_t watches = 0;      // folders watched now
    size_t unwatched = 0;    // folders and roots measured by walking them
    uint64_t overflows = 0;  // queue overflows seen
    uint64_t passes = 0;     // batches handled (each ends with a publication)
  };

  // realPaths: the roots, measured as treeLogicalSize measures them.
  explicit FolderWatch(std::vector<std::string> realPaths);
  FolderWatch(std::vector<std::string> realPaths, Options options);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The latest bytes of each root, in the order given.
  std::vector<uint64_t> sizes() const;
  Stats stats() const;

  // A quarter of /proc/sys/fs/inotify/max_user_watches (8192 if unreadable).
  static size_t defaultMaxWatches();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
