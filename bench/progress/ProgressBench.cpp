// The time a progress tick spends measuring a destination, beside du -sb on
// the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Prj/services/MITool.h"
#include "Prj/progress/Progress.h"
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

void Tick(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  ostrand::Progress progress;
  // The tick as the installer runs it: the shared tools' walk of a logical
  // path, here with the system root "/" so the tree's real path is its name.
  progress.setFolderSize(
      [](const std::string& path) { return MITool::sharedMITool().folderSizeValue(path); });
  progress.setRunState(std::make_shared<Run>());
  progress.setDestinationPathArray({root});
  progress.initializeProgressValue();
  progress.setFirstDateNow();
  for (auto _ : state) progress.displayIndividualProgress();
  state.counters["files"] = static_cast<double>(state.range(0));
}

void Walk(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::treeLogicalSize(root));
}

void DuSb(benchmark::State& state) {
  std::string root = treeOf(static_cast<int>(state.range(0)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string du = "du", flags = "-sb";
  char* argv[] = {du.data(), flags.data(), root.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("du cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(Tick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DuSb)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
