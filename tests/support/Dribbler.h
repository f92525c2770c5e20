// A sender that trickles a message over a connected socket one byte at a
// time and never hurries: the peer a listener must not wait for. It is
// stopped and joined on every way out of a test, a failed assertion
// included, so no test program ends with it still running.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class Dribbler {
 public:
  // Sends bytes over fd (which it closes), one every gap.
  Dribbler(int fd, std::string bytes, std::chrono::milliseconds gap)
      : thread_([this, fd, bytes = std::move(bytes), gap] { run(fd, bytes, gap); }) {}
  Dribbler(const Dribbler&) = delete;
  Dribbler& operator=(const Dribbler&) = delete;
  ~Dribbler() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run(int fd, const std::string& bytes, std::chrono::milliseconds gap) {
    using namespace std::chrono_literals;
    for (size_t i = 0; fd >= 0 && i < bytes.size() && !stop_; ++i) {
      if (::send(fd, bytes.data() + i, 1, MSG_NOSIGNAL) != 1) break;
      for (auto waited = 0ms; waited < gap && !stop_; waited += 10ms) std::this_thread::sleep_for(10ms);
    }
    if (fd >= 0) ::close(fd);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;  // last, so it starts once stop_ is there
};

}  // namespace testsupport
