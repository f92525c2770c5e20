#include "platform/foundation/Log.h"

#include <syslog.h>

#include <cerrno>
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
