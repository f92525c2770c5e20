/*
 * Checks where a log line ends up. Most tests install a sink that records into a local Captured,
 * log a few lines and compare what arrived; with no sink installed, one test listens on a datagram
 * socket and then on a redirected standard error. Sink, identity and the socket's environment
 * variable are process-wide, so what one test sets must be put back before the next one runs.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

// The sinks handed out hold a bare pointer to this object, so it must outlive any logging through
// them. In these tests it is a local that ends before TearDown removes the sink, so nothing may
// log in between.
struct Captured {
  // Guards lines while several threads log. The tests read lines without it, which is sound only
  // once the logging threads are joined.
  std::mutex mutex;
  std::vector<std::pair<LogLevel, std::string>> lines;

  auto sink() {
    return [this](LogLevel level, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.emplace_back(level, text);
    };
  }
};

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { setLogSink(nullptr); }
};

TEST_F(LogTest, SinkReceivesLevelAndTextUnchanged) {
  Captured captured;
  setLogSink(captured.sink());
  // The explicit length 10 (3 + 1 + 6) keeps the NUL and what follows it; built from the bare
  // literal, the string would end at "nul".
  const std::pair<LogLevel, std::string> cases[] = {
      {LogLevel::Error, "copy failed"},
      {LogLevel::Warning, "100% done %s %@ %n"},  // never treated as a format
      {LogLevel::Notice, ""},
      {LogLevel::Info, "two\nlines"},
      {LogLevel::Debug, std::string("nul\0inside", 10)},
  };
  for (const auto& [level, text] : cases) logText(level, text);
  // Must stop the test on a mismatch, since the loop below indexes lines by case number.
  ASSERT_EQ(captured.lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(captured.lines[i].first, cases[i].first) << i;
    EXPECT_EQ(captured.lines[i].second, cases[i].second) << i;
  }
}

TEST_F(LogTest, FormattedLinesUseTheSafeFormatter) {
  Captured captured;
  setLogSink(captured.sink());
  logFormat(LogLevel::Error, "%@ failed (%d)", "copy", 3);
  // With no arguments to consume, both placeholders must come out as written.
  logFormat(LogLevel::Warning, "missing argument: %@ %d");
  ASSERT_EQ(captured.lines.size(), 2u);
  EXPECT_EQ(captured.lines[0].second, "copy failed (3)");
  EXPECT_EQ(captured.lines[1].second, "missing argument: %@ %d");
}

TEST_F(LogTest, RestoringSyslogStopsTheSink) {
  Captured captured;
  setLogSink(captured.sink());
  logText(LogLevel::Info, "to the sink");
  setLogSink(nullptr);
  setLogIdentity("LogTest");
  logText(LogLevel::Debug, "to syslog, with or without a daemon listening");
  setLogIdentity("");
  logText(LogLevel::Debug, "under the program's name");
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0].second, "to the sink");
}

// Without a syslog daemon (and on this kind of machine there is none) the
// line must still reach someone: the journal when its socket answers, the
// error output otherwise.
TEST_F(LogTest, LinesReachTheJournalOrElseStandardError) {
  testsupport::TempDir dir;
  std::string socketPath = dir.path() + "/journal.sock";
  int journal = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(journal, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // At most size - 1 bytes are copied into a zeroed struct, so the path stays NUL-terminated.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(journal, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  setenv("OSTRAND_JOURNAL_SOCKET", socketPath.c_str(), 1);
  setLogIdentity("LogTest");
  logText(LogLevel::Warning, "list refused:\nbad key");
  char buffer[4096];
  // Does not wait: the datagram must already be queued when logText returns, and if none is, recv
  // fails at once instead of hanging the test.
  ssize_t n = recv(journal, buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(n, 0) << "nothing reached the journal";
  std::string datagram(buffer, static_cast<size_t>(n));
  std::string text = "list refused:\nbad key";
  // A value containing a newline is sent in the journal's binary form: field name, newline, 64-bit
  // little-endian length, value, newline. The text has 21 bytes, so the first length byte is 21
  // and the other seven are zero; filling one byte works for texts up to 255 bytes.
  std::string length(8, '\0');
  length[0] = static_cast<char>(text.size());
  EXPECT_NE(datagram.find("MESSAGE\n" + length + text + "\n"), std::string::npos) << datagram;
  // 4 is syslog's number for a warning.
  EXPECT_NE(datagram.find("PRIORITY=4\n"), std::string::npos) << datagram;
  EXPECT_NE(datagram.find("SYSLOG_IDENTIFIER=LogTest\n"), std::string::npos) << datagram;
  close(journal);

  // No journal: the same line on standard error.
  setenv("OSTRAND_JOURNAL_SOCKET", (dir.path() + "/none.sock").c_str(), 1);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Kept so that standard error can be put back. No assertion runs during the redirection, so no
  // test output mixes with the logged line.
  int savedErr = dup(STDERR_FILENO);
  dup2(pipeFds[1], STDERR_FILENO);
  logText(LogLevel::Debug, "a diagnostic that stays off the terminal");
  logText(LogLevel::Error, "cannot read the install list");
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  // Closes the last write end, since standard error has been restored by now. If nothing was
  // logged, read then returns 0 instead of blocking.
  close(pipeFds[1]);
  n = read(pipeFds[0], buffer, sizeof buffer);
  close(pipeFds[0]);
  unsetenv("OSTRAND_JOURNAL_SOCKET");
  setLogIdentity("");
  ASSERT_GT(n, 0);
  // Comparing the whole output also proves that the Debug line was not written.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "LogTest[" + std::to_string(getpid()) + "]: cannot read the install list\n");
}

// A sink may log itself, and sinks may be swapped while other threads log:
// every line reaches exactly one sink.
TEST_F(LogTest, SinkReplacementIsSafeWhileThreadsLog) {
  Captured first;
  Captured second;
  std::atomic<bool> nested{false};
  setLogSink([&](LogLevel level, const std::string& text) {
    // exchange returns false just once, so the sink logs from within itself a single time. The
    // inner call records its text before the outer one does, hence the order checked below. A
    // logger holding a plain mutex while it calls the sink would deadlock here.
    if (!nested.exchange(true)) logText(LogLevel::Debug, "from inside the sink");
    first.sink()(level, text);
  });
  logText(LogLevel::Info, "first");
  ASSERT_EQ(first.lines.size(), 2u);
  EXPECT_EQ(first.lines[0].second, "from inside the sink");

  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) logText(LogLevel::Info, "thread " + std::to_string(t));
    });
  }
  // Even rounds install first and odd rounds second, while the threads are still logging.
  for (int i = 0; i < 50; ++i) {
    setLogSink(i % 2 ? second.sink() : first.sink());
    if (i % 10 == 0) setLogIdentity("LogTest");
  }
  setLogSink(second.sink());
  for (auto& t : threads) t.join();
  logText(LogLevel::Info, "last");

  ASSERT_FALSE(second.lines.empty());
  EXPECT_EQ(second.lines.back().second, "last");
  // Timing decides how the lines split between the two, so only the sum is fixed: 4 * 200 from the
  // threads plus "from inside the sink", "first" and "last", 803 in all.
  EXPECT_EQ(first.lines.size() + second.lines.size(), size_t{kThreads * kLines + 3});
}

}  // namespace
}  // namespace platform
