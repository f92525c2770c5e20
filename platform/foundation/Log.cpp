#include "platform/foundation/Log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

using Sink = std::function<void(LogLevel, const std::string&)>;

struct LogState {
  // Also held around every syslog() call made here: openlog() keeps a pointer
  // to the identity, so the old text may only go once no call can read it.
  std::mutex mutex;
  std::string identity;
  bool opened = false;
  std::shared_ptr<Sink> sink;
};

LogState& state() {
  static LogState s;
  return s;
}

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return LOG_ERR;
    case LogLevel::Warning:
      return LOG_WARNING;
    case LogLevel::Notice:
      return LOG_NOTICE;
    case LogLevel::Info:
      return LOG_INFO;
    case LogLevel::Debug:
      return LOG_DEBUG;
  }
  return LOG_NOTICE;
}

// Caller holds the state's mutex.
void openIfNeeded(LogState& s) {
  if (s.opened) return;
  if (s.identity.empty()) s.identity = program_invocation_short_name;
  ::openlog(s.identity.c_str(), LOG_PID, LOG_USER);
  s.opened = true;
}

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kJournalSyslogSocket = "/run/systemd/journal/dev-log";

std::string journalSocket() {
  const char* path = std::getenv("OSTRAND_JOURNAL_SOCKET");
  return path && *path ? path : kJournalSocket;
}

// Where /dev/log is the journal's own syslog socket, syslog() already puts the
// line in the journal; sending it natively as well would show it twice.
bool syslogReachesJournal() {
  struct stat log {
  }, journal{};
  return ::stat("/dev/log", &log) == 0 && ::stat(kJournalSyslogSocket, &journal) == 0 &&
         log.st_dev == journal.st_dev && log.st_ino == journal.st_ino;
}

// One field of the journal's native protocol. Values with a line break take
// the binary form: name, newline, 64-bit little-endian length, value.
void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  if (value.find('\n') == std::string_view::npos) {
    out += '=';
  } else {
    out += '\n';
    uint64_t n = value.size();
    for (int i = 0; i < 8; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  out += value;
  out += '\n';
}

// False when there is no journal to take the line.
bool sendToJournal(const std::string& identity, int syslogPriority, std::string_view text) {
  std::string path = journalSocket();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::string datagram;
  appendField(datagram, "MESSAGE", text);
  appendField(datagram, "PRIORITY", std::to_string(syslogPriority));
  appendField(datagram, "SYSLOG_IDENTIFIER", identity);
  appendField(datagram, "SYSLOG_PID", std::to_string(::getpid()));
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  return sent == static_cast<ssize_t>(datagram.size());
}

// The syslog line as a terminal shows it: "identity[pid]: text".
void writeToStandardError(const std::string& identity, std::string_view text) {
  std::string line = identity + "[" + std::to_string(::getpid()) + "]: ";
  line += text;
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void logText(LogLevel level, std::string_view text) {
  LogState& s = state();
  std::unique_lock lock(s.mutex);
  if (auto sink = s.sink) {
    // Called unlocked so that a sink may log or replace itself.
    lock.unlock();
    (*sink)(level, std::string(text));
    return;
  }
  openIfNeeded(s);
  // The text is data, never a format.
  ::syslog(priority(level), "%s", std::string(text).c_str());
  // syslog() says nothing when no daemon listens: the journal, or else the
  // error output, gets the same line so that it is never lost. Debug lines
  // are for whoever reads the log, never for the terminal: a program's own
  // output (a progress bar) must not be interleaved with them.
  if (syslogReachesJournal()) return;
  if (!sendToJournal(s.identity, priority(level), text) && level != LogLevel::Debug) {
    writeToStandardError(s.identity, text);
  }
}

void setLogIdentity(std::string identity) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.opened) ::closelog();
  s.opened = false;
  s.identity = std::move(identity);
  openIfNeeded(s);
}

void setLogSink(Sink sink) {
  auto shared = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
  LogState& s = state();
  std::unique_lock lock(s.mutex);
  std::swap(s.sink, shared);
  // The old sink is released unlocked: its captures may log.
  lock.unlock();
}

}  // namespace platform
