// The registration exchange off the main thread: it may wait up to three
// request time-outs, and the window must keep drawing meanwhile. One run at
// a time; its result comes back on the main thread, in the order the
// exchange gives, unless the run was let go first.
//
// Threads: start() and the destructor on the main thread; the exchange on a
// worker of its own, which touches nothing but its copies of the arguments.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/Plist.h"

namespace ostrand {

class RegistrationRun {
 public:
  using Exchange =
      std::function<platform::PlistValue(const std::string& zepUrl, const platform::PlistValue& info)>;
  using Done = std::function<void(const platform::PlistValue& result)>;

  // The default exchange is MIGetInfo's registerUrlDictWithZePUrl.
  RegistrationRun();
  explicit RegistrationRun(Exchange exchange);
  // Ends a running exchange (its requests are cancelled) and waits for it;
  // its result is dropped.
  ~RegistrationRun();
  RegistrationRun(const RegistrationRun&) = delete;
  RegistrationRun& operator=(const RegistrationRun&) = delete;

  // False (and nothing starts) while a run is under way.
  bool start(std::string zepUrl, platform::PlistValue userInfo, Done done);
  bool isRunning() const { return running_; }

 private:
  Exchange exchange_;
  std::thread worker_;
  bool running_ = false;
  // Expires with this object, so a result queued for the main thread after
  // it went is dropped.
  std::shared_ptr<RegistrationRun*> self_ = std::make_shared<RegistrationRun*>(this);
};

}  // namespace ostrand
