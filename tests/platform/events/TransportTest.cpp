#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/events/AETransport.h"
#include "platform/events/AEWire.h"
#include "platform/events/ProcessPin.h"
#include "tests/support/Descriptors.h"
#include "tests/support/Dribbler.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

long long ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeShortTempDir("ostrand-transport-");
    ASSERT_FALSE(dir_.empty());
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("OSTRAND_EVENT_DEADLINE", "0.5", 1);
    auto l = EventListener::start({getpid(), "com.korvid.test", fourCharCode("TeSt"), executableOf(getpid())},
                                  [this](AppleEvent ev) {
                                    std::lock_guard lock(mutex_);
                                    received_.push_back(std::move(ev));
                                    cv_.notify_all();
                                  });
    ASSERT_TRUE(l) << l.error();
    listener_ = std::move(*l);
  }
  void TearDown() override {
    listener_.reset();
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("OSTRAND_EVENT_DEADLINE");
    unsetenv("OSTRAND_EVENT_SEND_TIMEOUT");
    fs::remove_all(dir_);
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
  }
  // A connection to our own socket, as a careless or hostile peer makes one.
  static int connectRaw() {
    auto path = socketPathFor(getpid());
    if (!path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path->c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Writes raw bytes to our own socket.
  void sendRaw(const std::vector<uint8_t>& bytes) {
    int fd = connectRaw();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  fs::path dir_;
  std::unique_ptr<EventListener> listener_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<AppleEvent> received_;
};

TEST_F(TransportTest, DeliversWithTheSenderTheKernelNames) {
  AppleEvent ev = AECreateAppleEvent(fourCharCode("Korv"), fourCharCode("IFin"),
                                     AEDesc::fromSignature(fourCharCode("TeSt")));
  ev.putParameter(keyDirectObject, AEDesc::list({AEDesc::fromLong(1)}));
  pid_t pid = 0;
  ASSERT_EQ(resolveTarget(ev.target, &pid), noErr);
  EXPECT_EQ(pid, getpid());
  auto wire = encodeAppleEvent(ev);
  ASSERT_TRUE(wire);
  ASSERT_EQ(sendEventMessage(pid, *wire), noErr);
  ASSERT_TRUE(waitFor(1));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(received_[0].parameters, ev.parameters);
  EXPECT_EQ(received_[0].sender.pid, getpid());
  EXPECT_EQ(received_[0].sender.uid, getuid());
  ASSERT_TRUE(received_[0].sender.pin);
  EXPECT_TRUE(received_[0].sender.pin->alive());
}

TEST_F(TransportTest, MalformedMessagesAreDroppedAndTheNextOneArrives) {
  sendRaw({'K', 'A', 'E', '1', 0, 0, 0, 4, 1, 2, 3, 4});
  sendRaw({'K', 'A', 'E', '1', 0xFF, 0xFF, 0xFF, 0xFF});
  sendRaw({'K', 'A'});
  AppleEvent ev = AECreateAppleEvent(fourCharCode("aevt"), fourCharCode("quit"), AEDesc::fromPid(getpid()));
  auto wire = encodeAppleEvent(ev);
  ASSERT_TRUE(wire);
  sendRaw(*wire);
  ASSERT_TRUE(waitFor(1));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].eventID, fourCharCode("quit"));
  EXPECT_EQ(listener_->droppedMessages(), 3u);
}

// A drain takes every waiting connection. The listener then must not wait
// for one more that a stale readiness promised: that stopped it for good, and
// the process could not end.
TEST_F(TransportTest, DrainHandsOnWhatWasSentAndTheListenerStaysResponsive) {
  AppleEvent ev = AECreateAppleEvent(fourCharCode("aevt"), fourCharCode("quit"), AEDesc::fromPid(getpid()));
  auto wire = encodeAppleEvent(ev);
  ASSERT_TRUE(wire);
  for (size_t i = 1; i <= 40; ++i) {
    ASSERT_EQ(sendEventMessage(getpid(), *wire), noErr);
    auto start = std::chrono::steady_clock::now();
    listener_->drain();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
    std::lock_guard lock(mutex_);
    ASSERT_EQ(received_.size(), i);
  }
  auto start = std::chrono::steady_clock::now();
  listener_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Idle connections, a sender that dribbles a byte at a time and a flood
// larger than the pending cap: none of them may hold up an honest event, and
// the slow ones end at the whole-message deadline (0.5 s here).
TEST_F(TransportTest, IdleFloodAndDribblingSenderDoNotDelayAnEvent) {
  testsupport::RaisedFileLimit limit;
  ASSERT_TRUE(limit.ok());
  const size_t floodSize = limit.floodSize();

  AppleEvent ev = AECreateAppleEvent(fourCharCode("aevt"), fourCharCode("quit"), AEDesc::fromPid(getpid()));
  auto wire = encodeAppleEvent(ev);
  ASSERT_TRUE(wire);
  auto connectFlood = [&] {
    std::vector<int> fds;
    for (size_t i = 0; i < floodSize; ++i) {
      int fd = connectRaw();
      if (fd < 0) break;
      fds.push_back(fd);
    }
    return fds;
  };

  // The same event behind the same flood without the dribbler, first: what
  // taking in the flood and then the event costs on this machine and in
  // this build, now.
  std::vector<int> flood = connectFlood();
  EXPECT_EQ(flood.size(), floodSize);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(sendEventMessage(getpid(), *wire), noErr);
  ASSERT_TRUE(waitFor(1));
  const auto reference = std::chrono::steady_clock::now() - start;
  for (int fd : flood) close(fd);
  // Closed, the whole flood is dropped before the dribbler comes.
  for (int i = 0; i < 1000 && listener_->droppedMessages() < floodSize; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const size_t droppedBefore = listener_->droppedMessages();
  ASSERT_GE(droppedBefore, floodSize);

  testsupport::Dribbler dribbler(connectRaw(), std::string(wire->begin(), wire->end()),
                                 std::chrono::milliseconds(200));
  flood = connectFlood();
  EXPECT_EQ(flood.size(), floodSize);

  start = std::chrono::steady_clock::now();
  ASSERT_EQ(sendEventMessage(getpid(), *wire), noErr);
  ASSERT_TRUE(waitFor(2));
  auto delay = std::chrono::steady_clock::now() - start;
  // Relative to the same run, the bound holds on a slow machine and under a
  // sanitizer alike. Held up by the dribbler, the event would wait for its
  // whole message (many seconds) or its deadline; served one connection at
  // a time, the flood would cost a deadline each.
  EXPECT_LT(delay, 3 * reference) << ms(delay) << " ms; without the dribbler " << ms(reference) << " ms";
  // The dribbler's message never completes: it is dropped, not delivered.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(received_.size(), 2u);
  }
  EXPECT_GE(listener_->droppedMessages() - droppedBefore, floodSize);
  for (int fd : flood) close(fd);
}

// A receiver that accepts nothing (its backlog full) costs the sender the
// send time-out, then a clear error, instead of blocking it for good.
TEST_F(TransportTest, SenderGivesUpOnAReceiverThatAcceptsNothing) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  auto path = socketPathFor(child);
  ASSERT_TRUE(path);
  int deaf = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path->c_str());
  ASSERT_EQ(bind(deaf, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(deaf, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  setenv("OSTRAND_EVENT_SEND_TIMEOUT", "0.3", 1);
  auto start = std::chrono::steady_clock::now();
  OSErr err = sendEventMessage(child, {'K', 'A', 'E', '1', 0, 0, 0, 1, 0});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err, errAETimeout);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(2));
  for (int fd : fillers) close(fd);
  close(deaf);
  ::kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(TransportTest, RegistryFindsOnlyLiveProcesses) {
  EXPECT_EQ(findProcessBySignature(fourCharCode("TeSt")), getpid());
  EXPECT_EQ(findProcessByBundleID("com.korvid.test"), getpid());
  EXPECT_EQ(findProcessBySignature(fourCharCode("none")), std::nullopt);
  // An entry left behind by a process that has ended.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(registerProcess({child, "com.korvid.gone", fourCharCode("GoNe"), "/bin/true"}));
  EXPECT_EQ(findProcessBySignature(fourCharCode("GoNe")), std::nullopt);
  pid_t pid = 0;
  EXPECT_EQ(resolveTarget(AEDesc::fromBundleID("com.korvid.gone"), &pid), procNotFound);
  EXPECT_EQ(sendEventMessage(child, {1}), procNotFound);
}

}  // namespace
}  // namespace platform
