#include "platform/events/AETransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/events/AEWire.h"
#include "platform/events/ProcessPin.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// A whole message must arrive within the deadline, however it is dribbled.
constexpr Millis kDefaultMessageDeadline{2000};
// A sender gives up on a receiver that accepts or takes nothing for this long.
constexpr Millis kDefaultSendTimeout{10000};
// Connections being read at once. Past the cap the one waiting longest is
// dropped, but only once it had a fair chance to send (kFairChance): an honest
// sender writes its message right after connecting.
constexpr size_t kMaxPendingConnections = 256;
constexpr Millis kFairChance{20};

// A duration in seconds from the environment (decimals allowed), else fallback.
Millis durationSetting(const char* name, Millis fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (!end || *end != '\0' || !(seconds > 0) || seconds > 3600) {
    logFormat(LogLevel::Warning, "%@=%@ is not a number of seconds; using %@ s", name, text,
              std::to_string(fallback.count() / 1000.0));
    return fallback;
  }
  return Millis(static_cast<int64_t>(seconds * 1000));
}

Result<sockaddr_un> addressFor(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return Error{"socket path of " + std::to_string(path.size()) + " bytes exceeds " +
                 std::to_string(sizeof addr.sun_path - 1) + ": " + path};
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// One accepted connection whose message is still arriving.
struct Pending {
  UniqueFd conn;
  Clock::time_point accepted;
  Clock::time_point deadline;
  AESender sender;
  std::vector<uint8_t> message;
  size_t expected = kWireHeaderSize;  // grows to the whole length once the header is in
};

}  // namespace

struct EventListener::Impl {
  RegisteredProcess identity;
  Callback callback;
  UniqueFd listen_fd;
  UniqueFd wake_fd;
  UniqueFd drain_fd;
  Millis message_deadline = kDefaultMessageDeadline;
  std::thread thread;
  std::mutex drain_mutex;
  std::condition_variable drained_cv;
  uint64_t drains_requested = 0;
  uint64_t drains_done = 0;
  std::atomic<size_t> dropped{0};
  // Listener thread only.
  std::vector<Pending> pending;
  bool draining = false;
  uint64_t drain_target = 0;

  void drop(const std::string& why) {
    dropped.fetch_add(1);
    logFormat(LogLevel::Notice, "event dropped: %@", why);
  }

  // The sender, from the kernel; nullopt (and dropped) for another user.
  std::optional<AESender> senderOf(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      drop("no peer credentials");
      return std::nullopt;
    }
    if (cred.uid != getuid()) {
      drop("sender uid " + std::to_string(cred.uid));
      return std::nullopt;
    }
    // Pin the sender now: the kernel's own pidfd when it offers one, else one
    // taken at once (a pid alone could be reused before the handler looks).
    std::shared_ptr<ProcessPin> pin;
    int pidfd = -1;
    socklen_t fdlen = sizeof pidfd;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &fdlen) == 0 && pidfd >= 0) {
      pin = ProcessPin::adopt(pidfd, cred.pid);
    } else {
      pin = ProcessPin::open(cred.pid);
    }
    return AESender{cred.pid, cred.uid, std::move(pin)};
  }

  enum class Progress { More, Done, Dropped };

  // Reads what has arrived without waiting; hands on a complete message.
  Progress readSome(Pending& p) {
    for (;;) {
      uint8_t buffer[16384];
      size_t want = std::min(sizeof buffer, p.expected - p.message.size());
      ssize_t k = recv(p.conn.get(), buffer, want, MSG_DONTWAIT);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::More;
      if (k <= 0) {
        drop(p.message.size() < kWireHeaderSize ? "truncated header" : "truncated body");
        return Progress::Dropped;
      }
      p.message.insert(p.message.end(), buffer, buffer + k);
      if (p.message.size() < p.expected) continue;
      if (p.expected == kWireHeaderSize) {
        auto length = decodeWireHeader(p.message.data(), p.message.size());
        if (!length) {
          drop(length.error());
          return Progress::Dropped;
        }
        p.expected = kWireHeaderSize + *length;
        continue;
      }
      auto event = decodeAppleEvent(p.message.data(), p.message.size());
      if (!event) {
        drop(event.error());
        return Progress::Dropped;
      }
      event->sender = std::move(p.sender);
      callback(std::move(*event));
      return Progress::Done;
    }
  }

  // Makes room for one more connection; false when every pending one is
  // still within its fair chance (the new one then waits in the backlog).
  bool roomForOne(Clock::time_point now) {
    if (pending.size() < kMaxPendingConnections) return true;
    auto oldest = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      return a.accepted < b.accepted;
    });
    if (now - oldest->accepted < kFairChance) return false;
    drop("too many connections at once; the oldest, " + std::to_string(oldest->message.size()) +
         " bytes in, was closed");
    pending.erase(oldest);
    return true;
  }

  // Accepts what is waiting (up to the cap). False when the cap stopped it.
  bool acceptWaiting() {
    for (;;) {
      Clock::time_point now = Clock::now();
      if (!roomForOne(now)) return false;
      UniqueFd conn(accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) {
        if (errno == ECONNABORTED || errno == EINTR) continue;
        // Out of descriptors: wait a little instead of spinning on readiness.
        return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
      }
      auto sender = senderOf(conn.get());
      if (!sender) continue;
      Pending p{std::move(conn), now, now + message_deadline, std::move(*sender), {}, kWireHeaderSize};
      if (readSome(p) == Progress::More) pending.push_back(std::move(p));
    }
  }

  void expire(Clock::time_point now) {
    std::erase_if(pending, [&](Pending& p) {
      if (now < p.deadline) return false;
      drop("message not complete within " + std::to_string(message_deadline.count()) + " ms (" +
           std::to_string(p.message.size()) + " bytes arrived)");
      return true;
    });
  }

  void finishDrainIfDone() {
    if (!draining || !pending.empty()) return;
    draining = false;
    std::lock_guard lock(drain_mutex);
    drains_done = drain_target;
    drained_cv.notify_all();
  }

  void loop() {
    bool accepting = true;
    for (;;) {
      std::vector<pollfd> fds;
      fds.reserve(3 + pending.size());
      fds.push_back({wake_fd.get(), POLLIN, 0});
      fds.push_back({drain_fd.get(), POLLIN, 0});
      fds.push_back({listen_fd.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
      Clock::time_point next = Clock::time_point::max();
      for (const Pending& p : pending) {
        fds.push_back({p.conn.get(), POLLIN, 0});
        next = std::min(next, p.deadline);
        if (!accepting) next = std::min(next, p.accepted + kFairChance);
      }
      int timeout = -1;
      if (!accepting && pending.empty()) {
        timeout = static_cast<int>(kFairChance.count());
      } else if (next != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<Millis>(next - Clock::now()).count() + 1;
        timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
      }
      int r = poll(fds.data(), fds.size(), timeout);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[0].revents & POLLIN)) return;
      // Pending connections first: their descriptors are indexed by position.
      std::vector<bool> ready(pending.size());
      for (size_t i = 0; i < pending.size(); ++i) ready[i] = fds[3 + i].revents != 0;
      size_t i = 0;
      std::erase_if(pending, [&](Pending& p) { return ready[i++] && readSome(p) != Progress::More; });
      expire(Clock::now());
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        if (read(drain_fd.get(), &count, sizeof count) > 0) {
          std::lock_guard lock(drain_mutex);
          drain_target = drains_requested;
          draining = true;
        }
      }
      // A drain takes everything already waiting, as a normal wake-up does.
      accepting = acceptWaiting();
      finishDrainIfDone();
    }
  }
};

EventListener::EventListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<EventListener>> EventListener::start(RegisteredProcess identity, Callback callback) {
  auto path = socketPathFor(identity.pid);
  if (!path) return path.failure();
  auto addr = addressFor(*path);
  if (!addr) return addr.failure();
  auto impl = std::make_unique<Impl>();
  impl->identity = std::move(identity);
  impl->callback = std::move(callback);
  // Non-blocking, so an accept after another one took the last waiting
  // connection answers "nothing there" instead of stopping the listener.
  impl->listen_fd = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listen_fd) return systemError("socket", errno);
  unlink(path->c_str());  // a socket left by an earlier process with our pid
  if (bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return systemError("cannot bind " + *path, errno);
  }
  impl->message_deadline = durationSetting("OSTRAND_EVENT_DEADLINE", kDefaultMessageDeadline);
  if (listen(impl->listen_fd.get(), SOMAXCONN) != 0) return systemError("listen", errno);
  impl->wake_fd = UniqueFd(eventfd(0, EFD_CLOEXEC));
  impl->drain_fd = UniqueFd(eventfd(0, EFD_CLOEXEC));
  if (!impl->wake_fd || !impl->drain_fd) return systemError("eventfd", errno);
  if (auto st = registerProcess(impl->identity); !st) {
    unlink(path->c_str());
    return st.failure();
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->loop(); });
  return std::unique_ptr<EventListener>(new EventListener(std::move(impl)));
}

EventListener::~EventListener() {
  uint64_t one = 1;
  if (write(impl_->wake_fd.get(), &one, sizeof one) < 0) {
    // The eventfd cannot be full; if it failed anyway the join below still
    // returns once the socket is closed by process exit.
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  unregisterProcess(impl_->identity.pid);
}

void EventListener::drain() {
  std::unique_lock lock(impl_->drain_mutex);
  uint64_t target = ++impl_->drains_requested;
  uint64_t one = 1;
  if (write(impl_->drain_fd.get(), &one, sizeof one) < 0) return;
  // Bounded: a peer that connects and then sends nothing holds a connection
  // for at most the message deadline.
  impl_->drained_cv.wait_for(lock, 2 * impl_->message_deadline + Millis(500),
                             [&] { return impl_->drains_done >= target; });
}

size_t EventListener::droppedMessages() const { return impl_->dropped.load(); }

OSErr resolveTarget(const AEDesc& target, pid_t* pid) {
  if (auto psn = target.asPSN()) {
    if (psn->highLongOfPSN != 0 || psn->lowLongOfPSN == 0) return procNotFound;
    *pid = static_cast<pid_t>(psn->lowLongOfPSN);
    return noErr;
  }
  if (auto p = target.asPid()) {
    if (*p <= 0) return procNotFound;
    *pid = *p;
    return noErr;
  }
  std::optional<pid_t> found;
  if (auto sig = target.asSignature()) {
    found = findProcessBySignature(*sig);
  } else if (target.descriptorType == typeApplicationBundleID) {
    found = findProcessByBundleID(std::string(target.data.begin(), target.data.end()));
  } else {
    return paramErr;
  }
  if (!found) return procNotFound;
  *pid = *found;
  return noErr;
}

OSErr sendEventMessage(pid_t pid, const std::vector<uint8_t>& message) {
  auto path = socketPathFor(pid);
  if (!path) return connectionInvalid;
  auto addr = addressFor(*path);
  if (!addr) return connectionInvalid;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return connectionInvalid;
  // One deadline for connecting and sending: a receiver whose backlog is full
  // or that stops reading must not hold the sender for ever. On a Unix socket
  // the send time-out bounds a blocking connect as well.
  const Millis limit = durationSetting("OSTRAND_EVENT_SEND_TIMEOUT", kDefaultSendTimeout);
  const Clock::time_point deadline = Clock::now() + limit;
  auto armTimeout = [&]() -> bool {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    return setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  };
  auto timedOut = [&](const char* stage) {
    logFormat(LogLevel::Error, "event to process %@ not delivered: %@ did not finish within %@ ms",
              std::to_string(pid), stage, std::to_string(limit.count()));
    return errAETimeout;
  };
  for (;;) {
    if (!armTimeout()) return timedOut("connecting");
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT) return timedOut("connecting");
    return (errno == ENOENT || errno == ECONNREFUSED) ? procNotFound : connectionInvalid;
  }
  size_t sent = 0;
  while (sent < message.size()) {
    if (!armTimeout()) return timedOut("sending");
    ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return timedOut("sending");
    if (n <= 0) return connectionInvalid;
    sent += static_cast<size_t>(n);
  }
  return noErr;
}

}  // namespace platform
