// What a progress tick costs on the main thread, beside a full walk of the
// same tree and du -sb, on still trees and on a tree being written while it
// is measured; and how far the tick's figure is from a full walk's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Prj/progress/Progress.h"
#include "Prj/services/MITool.h"
#include "platform/workspace/FolderWatch.h"
#include "platform/workspace/TreeWalk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run : ostrand::ProgressRunState {
  bool canSetProgress() const override { return true; }
  double allValue() const override { return 1e12; }
  double sum() const override { return 1e12; }
};

// The folder that holds the trees, made once and removed at exit.
const std::string& baseFolder() {
  static std::string base = [] {
    const char* dir = std::getenv("BENCH_PROGRESS_DIR");
    std::string pattern = (dir ? fs::path(dir) : fs::temp_directory_path()) / "bench-progress-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
  }();
  return base;
}

// A tree of count files of 64 bytes, 100 to a folder, made once per size.
std::string treeOf(int count) {
  static std::map<int, std::string> made;
  const std::string& base = baseFolder();
  if (auto it = made.find(count); it != made.end()) return it->second;
  std::string root = base + "/tree" + std::to_string(count);
  std::string data(64, 'x');
  for (int i = 0; i < count; ++i) {
    fs::path folder = fs::path(root) / ("d" + std::to_string(i / 10000)) / ("e" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << data;
  }
  made[count] = root;
  return root;
}

double kib(uint64_t bytes) { return std::floor(static_cast<double>(bytes) / 1024); }

// Writes files of 4 KiB, 100 to a folder, into "written" below the root
// until it ends, as an install copies (a fifth of the tree, at least 1,000
// files, removed, and again); it can be held still for a moment
// so that a walk and a tick look at the same tree. The files go with it.
class Writer {
 public:
  static constexpr size_t kFileBytes = 4096;

  Writer(std::string root, uint64_t files)
      : folder_(std::move(root) + "/written"),
        files_in_turn_(std::max<uint64_t>(files, 1000)),
        thread_([this] { write(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs what while nothing is written.
  template <typename Fn>
  void still(Fn what) {
    std::unique_lock lock(mutex_);
    hold_ = true;
    changed_.wait(lock, [this] { return held_; });
    what();
    hold_ = false;
    held_ = false;
    lock.unlock();
    changed_.notify_all();
  }

  // While writing, not while held.
  double filesPerSecond() {
    std::lock_guard lock(mutex_);
    return writing_ > 0 ? static_cast<double>(files_.load()) / writing_ : 0;
  }

 private:
  void write() {
    const std::string data(kFileBytes, 'w');
    for (uint64_t n = 0;; ++n) {
      const uint64_t i = n % files_in_turn_;
      {
        std::unique_lock lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        writing_ += std::chrono::duration<double>(now - since_).count();
        since_ = now;
        if (hold_) {
          held_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return !hold_ || stop_; });
          since_ = std::chrono::steady_clock::now();
        }
        if (stop_) return;
      }
      // The written part stays bounded: it is removed and written again.
      if (i == 0 && n > 0) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
      }
      fs::path folder = fs::path(folder_) / ("w" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(folder);
      int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC,
                      0644);
      if (fd < 0) continue;
      // Two writes, as a copy grows a file before closing it.
      bool ok = ::write(fd, data.data(), kFileBytes / 2) > 0 && ::write(fd, data.data(), kFileBytes / 2) > 0;
      ::close(fd);
      if (ok) files_.fetch_add(1);
    }
  }

  std::string folder_;
  const uint64_t files_in_turn_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false, held_ = false, stop_ = false;
  std::atomic<uint64_t> files_{0};
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  double writing_ = 0;  // seconds
  std::thread thread_;
};

// The tick as the installer runs it: the destination watched from the
// start of the item (the shared tools' measure of a logical path, here with
// the system root "/" so a tree's real path is its name).
struct Item {
  explicit Item(const std::string& root) {
    progress.setRunState(std::make_shared<Run>());
    progress.setDestinationPathArray({root});
    progress.initializeProgressValue();
    progress.setFirstDateNow();
  }
  ~Item() { progress.releaseDestinationWatch(); }
  // KiB the tick shows grown, less what a full walk finds grown now.
  double differenceFromWalk(const std::string& root) {
    progress.displayIndividualProgress();
    auto s = progress.snapshot();
    return std::abs(s.itemDestinationSize - kib(platform::treeLogicalSize(root)));
  }
  ostrand::Progress progress;
};

void Tick(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  Item item(root);
  for (auto _ : state) item.progress.displayIndividualProgress();
  state.counters["files"] = static_cast<double>(state.range(0));
  state.counters["diffKiB"] = item.differenceFromWalk(root);
}

// The tick as it was: a full walk every time.
void WalkingTick(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  Item item(root);
  item.progress.releaseDestinationWatch();
  item.progress.setWatchDestinations(false);
  for (auto _ : state) item.progress.displayIndividualProgress();
}

// What the install thread pays at the start of an item: the first measure
// with the watches set.
void WatchSetup(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::FolderWatch watch({root});
    benchmark::DoNotOptimize(watch.sizes());
    state.counters["watches"] = static_cast<double>(watch.stats().watches);
  }
}

void Walk(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::treeLogicalSize(root));
}

// du -sb on the tree, its output and complaints about files that vanish
// under it dropped.
bool runDu(std::string root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string du = "du", flags = "-sb";
  char* argv[] = {du.data(), flags.data(), root.data(), nullptr};
  pid_t pid = 0;
  bool started = posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started) waitpid(pid, &status, 0);
  return started;
}

void DuSb(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!runDu(root)) {
      state.SkipWithError("du cannot be started");
      break;
    }
  }
}

// The tick while files are being written into the tree. Ticks come
// every 0.1 s as the timer's do, each timed alone; after each the writer is
// held and the tick's figure is compared with a full walk of that same still
// tree: the difference is what the watcher had not yet caught up with, to be
// read beside the files written per tick.
void TickWhileWriting(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::string root = treeOf(static_cast<int>(state.range(0)));
  Item item(root);
  Writer writer(root, static_cast<uint64_t>(state.range(0)) / 5);
  double worst = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    item.progress.displayIndividualProgress();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    writer.still([&] { worst = std::max(worst, item.differenceFromWalk(root)); });
  }
  state.counters["maxDiffKiB"] = worst;
  state.counters["maxDiffFiles"] = worst * 1024 / Writer::kFileBytes;
  state.counters["filesPerTick"] = writer.filesPerSecond() / 10;
}

// The walk and du -sb taken turn about on the same tree being written, so
// that both see trees of the same size: the time is the walk's, duMs du's.
void WalkBesideDuWhileWriting(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::string root = treeOf(static_cast<int>(state.range(0)));
  Writer writer(root, static_cast<uint64_t>(state.range(0)) / 5);
  double du = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(platform::treeLogicalSize(root));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    if (!runDu(root)) {
      state.SkipWithError("du cannot be started");
      break;
    }
    du += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["duMs"] = du / static_cast<double>(state.iterations());
  state.counters["filesPerTick"] = writer.filesPerSecond() / 10;
}

BENCHMARK(Tick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkingTick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchSetup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DuSb)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TickWhileWriting)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkBesideDuWhileWriting)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTRAND_ROOT", "/", 1);  // the trees are named by their real paths
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (!baseFolder().empty()) fs::remove_all(baseFolder(), ignored);
  return 0;
}
