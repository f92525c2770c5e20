// A local client that floods a program's event socket with idle connections,
// or dribbles a message a byte at a time, must not hold up the real
// parameters event: HUB's 'TheP' reaches a listening peer in about the time
// it takes behind the flood alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/Descriptors.h"
#include "tests/support/Dribbler.h"
#include "tests/support/PeerProcess.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

long long ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(EventFloodEndToEnd, TheParametersEventArrivesDespiteFloodAndDribbler) {
  testsupport::RaisedFileLimit limit;
  ASSERT_TRUE(limit.ok());
  const size_t floodSize = limit.floodSize();

  Machine machine;
  writeInstallList(machine, "/Volumes/Disc/Mac/list.plist");
  auto env = machine.env();
  env["OSTRAND_EVENT_DEADLINE"] = "0.5";
  env["OSTRAND_EVENT_SEND_TIMEOUT"] = "5";
  PeerProcess receiver(executableOf("Deltaflow"), {"--listen-only", "--count", "2"}, env);
  auto listening = receiver.lineWith("listening");
  ASSERT_TRUE(listening);
  std::string pid = std::to_string((*listening)["listening"].get<int>());
  std::string socket = machine.runtime() + "/ostrand-events/" + pid + ".sock";

  const std::vector<std::string> sendArgs = {
      "--send-only", "--to-pid", pid,         "--list", "/Volumes/Disc/Mac/list.plist", "--area", "Europe",
      "--zep",       "0",        "--country", "3"};
  auto connectFlood = [&] {
    std::vector<int> fds;
    for (size_t i = 0; i < floodSize; ++i) {
      int fd = connectTo(socket);
      if (fd < 0) break;
      fds.push_back(fd);
    }
    return fds;
  };

  // The same event behind the same flood without the dribbler, first: what
  // starting the sender, taking in the flood and then the event cost on this
  // machine and in this build, now.
  std::vector<int> flood = connectFlood();
  EXPECT_EQ(flood.size(), floodSize);
  auto start = std::chrono::steady_clock::now();
  {
    PeerProcess sender(executableOf("HUB"), sendArgs, env);
    auto received = receiver.lineWith("id", std::chrono::seconds(10));
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["id"], "TheP");
    EXPECT_EQ(sender.wait(), 0);
  }
  const auto reference = std::chrono::steady_clock::now() - start;
  for (int fd : flood) close(fd);

  const char header[] = "KAE1\0\0\0\x40";
  testsupport::Dribbler dribbler(connectTo(socket), std::string(header, sizeof header - 1),
                                 std::chrono::milliseconds(1000));
  flood = connectFlood();
  EXPECT_EQ(flood.size(), floodSize);

  start = std::chrono::steady_clock::now();
  PeerProcess sender(executableOf("HUB"), sendArgs, env);
  auto received = receiver.lineWith("id", std::chrono::seconds(10));
  auto delay = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["id"], "TheP");
  // Relative to the same run (the sender's start included), the bound holds
  // on a slow machine and under a sanitizer alike. Held up by the dribbler,
  // the event would wait past the sender's 5 s time-out or for its
  // deadline; served one connection at a time, the flood would cost a
  // deadline each.
  EXPECT_LT(delay, 3 * reference) << ms(delay) << " ms; without the dribbler " << ms(reference) << " ms";
  auto sent = sender.lineWith("sent");
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["status"], 0);
  EXPECT_EQ(sender.wait(), 0);
  EXPECT_EQ(receiver.wait(), 0);

  for (int fd : flood) close(fd);
}

}  // namespace
}  // namespace ostrand::testing
