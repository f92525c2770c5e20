#include "peers/mlt/HostProcess.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace tavlo_mlt {

namespace {

std::thread* gLoopThread = nullptr;

// Before the run loop's own end at exit: the loop thread must be out of it
// when its object goes.
extern "C" void stopLoop() {
  platform::RunLoop::main().terminate();
  if (gLoopThread && gLoopThread->joinable()) gLoopThread->join();
}

void startLoop() {
  std::mutex m;
  std::condition_variable ready;
  bool claimed = false;
  gLoopThread = new std::thread([&] {
    // The first thread to ask for the main run loop is its thread.
    platform::RunLoop& loop = platform::RunLoop::main();
    {
      std::lock_guard<std::mutex> hold(m);
      claimed = true;
    }
    ready.notify_one();
    loop.run();
  });
  std::unique_lock<std::mutex> hold(m);
  ready.wait(hold, [&] { return claimed; });
  std::atexit(stopLoop);
}

std::string moduleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&startLoop), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  return fs::canonical(info.dli_fname, ec).parent_path().string();
}

}  // namespace

std::string HostProcess::bundlePath() {
  if (const char* set = std::getenv("TAVLO_BUNDLE"); set && *set) return set;
  const std::string here = moduleFolder();
  std::error_code ec;
  const std::string buildFolder = fs::weakly_canonical(TAVLO_MLT_BUILD_MODULES, ec).string();
  if (!here.empty() && here == buildFolder) return TAVLO_MLT_BUILD_BUNDLE;
  return (fs::path(here) / TAVLO_MLT_INSTALLED_BUNDLE).lexically_normal().string();
}

HostProcess& HostProcess::get() {
  static HostProcess* process = [] {
    auto* p = new HostProcess;
    startLoop();
    p->plugin_ = tavlo_host::HostPlugin::load(bundlePath(), p->why_);
    return p;
  }();
  return *process;
}

}  // namespace tavlo_mlt
