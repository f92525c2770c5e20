// The host's process-wide side inside an editor: the main run loop, which
// the plug-in's sessions open their movies on, on a thread of its own (the
// editor's threads are not ours to run it on), and the plug-in, loaded once.
#pragma once

#include <mutex>
#include <string>

#include "peers/tavlo-host/HostPlugin.h"

namespace tavlo_mlt {

class HostProcess {
 public:
  // The first call starts the run loop and loads the plug-in; later calls
  // answer the same. plugin() is null when loading failed (why() says why).
  static HostProcess& get();
  tavlo_host::HostPlugin* plugin() { return plugin_.get(); }
  const std::string& why() const { return why_; }
  // Held while asking the plug-in about volumes and clips.
  std::mutex& lock() { return lock_; }

  // Where the plug-in bundle is: the setting TAVLO_BUNDLE, else the build
  // tree's for a module in the build tree, else the installed one.
  static std::string bundlePath();

 private:
  HostProcess() = default;
  std::unique_ptr<tavlo_host::HostPlugin> plugin_;
  std::string why_;
  std::mutex lock_;
};

}  // namespace tavlo_mlt
