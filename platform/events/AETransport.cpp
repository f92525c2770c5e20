#include "platform/events/AETransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/events/AEWire.h"
#include "platform/events/ProcessPin.h"
#include "platform/foundation/Log.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace platform {
namespace {

constexpr int kReadTimeoutMs = 2000;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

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

// Reads exactly n bytes or fails (timeout, early end, error).
bool readExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, kReadTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = read(fd, out + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

struct EventListener::Impl {
  RegisteredProcess identity;
  Callback callback;
  Fd listen_fd;
  Fd wake_fd;
  Fd drain_fd;
  std::thread thread;
  std::mutex drain_mutex;
  std::condition_variable drained_cv;
  uint64_t drains_requested = 0;
  uint64_t drains_done = 0;
  std::atomic<size_t> dropped{0};

  void drop(const std::string& why) {
    dropped.fetch_add(1);
    logFormat(LogLevel::Notice, "event dropped: %@", why);
  }

  void serve(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return drop("no peer credentials");
    if (cred.uid != getuid()) return drop("sender uid " + std::to_string(cred.uid));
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
    uint8_t header[kWireHeaderSize];
    if (!readExactly(conn, header, sizeof header)) return drop("truncated header");
    auto length = decodeWireHeader(header, sizeof header);
    if (!length) return drop(length.error());
    std::vector<uint8_t> message(kWireHeaderSize + *length);
    std::memcpy(message.data(), header, sizeof header);
    if (!readExactly(conn, message.data() + kWireHeaderSize, *length)) return drop("truncated body");
    auto event = decodeAppleEvent(message.data(), message.size());
    if (!event) return drop(event.error());
    event->sender = AESender{cred.pid, cred.uid, std::move(pin)};
    callback(std::move(*event));
  }

  // False when no connection was waiting (or none can be taken now).
  bool acceptOne() {
    Fd conn(accept4(listen_fd.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.fd < 0) return errno == ECONNABORTED || errno == EINTR;
    serve(conn.fd);
    return true;
  }

  void drainPending() {
    uint64_t count = 0;
    if (read(drain_fd.fd, &count, sizeof count) < 0) return;
    std::unique_lock lock(drain_mutex);
    uint64_t target = drains_requested;
    lock.unlock();
    while (acceptOne()) {
    }
    lock.lock();
    drains_done = target;
    drained_cv.notify_all();
  }

  void loop() {
    for (;;) {
      pollfd fds[3] = {{listen_fd.fd, POLLIN, 0}, {wake_fd.fd, POLLIN, 0}, {drain_fd.fd, POLLIN, 0}};
      int r = poll(fds, 3, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[2].revents & POLLIN) {
        drainPending();
      } else if (fds[0].revents & POLLIN) {
        acceptOne();
      }
    }
  }
};

EventListener::EventListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<EventListener>> EventListener::start(RegisteredProcess identity, Callback callback) {
  auto path = socketPathFor(identity.pid);
  if (!path) return Error{path.error()};
  auto addr = addressFor(*path);
  if (!addr) return Error{addr.error()};
  auto impl = std::make_unique<Impl>();
  impl->identity = std::move(identity);
  impl->callback = std::move(callback);
  // Non-blocking, so an accept after another one took the last waiting
  // connection answers "nothing there" instead of stopping the listener.
  impl->listen_fd = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (impl->listen_fd.fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  unlink(path->c_str());  // a socket left by an earlier process with our pid
  if (bind(impl->listen_fd.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return Error{"cannot bind " + *path + ": " + std::strerror(errno)};
  }
  if (listen(impl->listen_fd.fd, 16) != 0) return Error{std::string("listen: ") + std::strerror(errno)};
  impl->wake_fd = Fd(eventfd(0, EFD_CLOEXEC));
  impl->drain_fd = Fd(eventfd(0, EFD_CLOEXEC));
  if (impl->wake_fd.fd < 0 || impl->drain_fd.fd < 0)
    return Error{std::string("eventfd: ") + std::strerror(errno)};
  if (auto st = registerProcess(impl->identity); !st) {
    unlink(path->c_str());
    return Error{st.error()};
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->loop(); });
  return std::unique_ptr<EventListener>(new EventListener(std::move(impl)));
}

EventListener::~EventListener() {
  uint64_t one = 1;
  if (write(impl_->wake_fd.fd, &one, sizeof one) < 0) {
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
  if (write(impl_->drain_fd.fd, &one, sizeof one) < 0) return;
  // Bounded: a peer that connects and then sends nothing holds a connection
  // for at most the read time-out.
  impl_->drained_cv.wait_for(lock, std::chrono::milliseconds(2 * kReadTimeoutMs + 500),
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
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return connectionInvalid;
  if (connect(fd.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return (errno == ENOENT || errno == ECONNREFUSED) ? procNotFound : connectionInvalid;
  }
  size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = send(fd.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return connectionInvalid;
    sent += static_cast<size_t>(n);
  }
  return noErr;
}

}  // namespace platform
