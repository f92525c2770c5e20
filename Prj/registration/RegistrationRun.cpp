/*
 * Runs the exchange on a worker thread and brings its result back through the main run loop. The
 * queued block joins the worker, clears running_ and then calls done. That block and the
 * destructor both run on the main thread, so the weak pointer to self_ tells without a lock
 * whether the run still exists.
 */
#include "Prj/registration/RegistrationRun.h"

#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sorrel/Connection.h"

namespace ostrand {

RegistrationRun::RegistrationRun()
    : RegistrationRun([](const std::string& url, const platform::PlistValue& info) {
        return MIGetInfo::sharedMIGetInfo().registerUrlDictWithZePUrl(url, info);
      }) {}

RegistrationRun::RegistrationRun(Exchange exchange) : exchange_(std::move(exchange)) {}

RegistrationRun::~RegistrationRun() {
  self_.reset();
  if (worker_.joinable()) {
    // The exchange's requests end at once instead of at their time-outs.
    if (running_) sorrel::ZEPR_Connection::cancelPendingRequests();
    worker_.join();
  }
}

bool RegistrationRun::start(std::string zepUrl, platform::PlistValue userInfo, Done done) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  std::weak_ptr<RegistrationRun*> self = self_;
  worker_ = std::thread([exchange = exchange_, self, url = std::move(zepUrl), info = std::move(userInfo),
                         done = std::move(done)]() mutable {
    platform::PlistValue result = exchange(url, info);
    platform::RunLoop::main().performOnMainThread(
        [self, done = std::move(done), result = std::move(result)] {
          auto alive = self.lock();
          if (!alive) return;
          RegistrationRun& run = **alive;
          // Join and flag come before done, so that done may itself call start() again; assigning
          // to a thread that is still joinable would terminate the program.
          if (run.worker_.joinable()) run.worker_.join();
          run.running_ = false;
          done(result);
        },
        false);
  });
  return true;
}

}  // namespace ostrand
