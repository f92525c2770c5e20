// The event transport: a Unix-domain stream socket per listening process, in
// the private events folder (path names, not the abstract namespace, so the
// folder's permissions guard it). One connection carries one message.
//
// Threads: the listener accepts and decodes on a thread of its own and hands
// each accepted event to its callback there; the dispatch layer moves it to
// the main run loop. Sending may happen on any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/events/AEDesc.h"
#include "platform/events/ProcessRegistry.h"
#include "platform/foundation/Result.h"

namespace platform {

class EventListener {
 public:
  using Callback = std::function<void(AppleEvent)>;

  // Binds "<pid>.sock", registers identity and starts accepting. Messages
  // from another uid, or that fail to decode, are dropped.
  static Result<std::unique_ptr<EventListener>> start(RegisteredProcess identity, Callback callback);
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  // Accepts and hands on every connection already waiting, then returns:
  // what a process sent before this call is in the callback's hands after it
  // (for a program about to end that must not lose the last events).
  void drain();

  // Counts of what was dropped, for tests and diagnostics.
  size_t droppedMessages() const;

 private:
  struct Impl;
  explicit EventListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The pid an address names: 'psn ' (0, pid), 'kpid', or a registered 'sign'
// or 'bund'. procNotFound when nobody matches.
OSErr resolveTarget(const AEDesc& target, pid_t* pid);

// Delivers one encoded message to the process; no reply is awaited.
OSErr sendEventMessage(pid_t pid, const std::vector<uint8_t>& message);

}  // namespace platform
