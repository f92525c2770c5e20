/*
 * Keeps the process's table of event handlers and the listener that feeds it. The listener's
 * callback only queues an event on the main run loop, where AEDispatchEvent looks up the handler,
 * so the table needs no lock. Sending uses none of this state: it encodes, resolves the target to
 * a pid and delivers.
 */
#include "platform/events/AEDispatch.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/events/AETransport.h"
#include "platform/events/AEWire.h"
#include "platform/events/ProcessPin.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

struct Handler {
  AEEventHandlerProcPtr proc;
  // Handed back to proc as given and not owned here, so it must stay valid while the handler is
  // installed.
  void* refcon;
};

struct State {
  std::map<std::pair<AEEventClass, AEEventID>, Handler> handlers;
  std::unique_ptr<EventListener> listener;
  std::string bundle_identifier;
  OSType signature = 0;
};

State& state() {
  static State s;
  return s;
}

void stopAtExit() { state().listener.reset(); }

OSErr startListener() {
  State& s = state();
  if (s.listener) return noErr;
  RunLoop& loop = RunLoop::main();
  // The identity under which this process registers: the main bundle's
  // CFBundleIdentifier and CFBundleSignature.
  if (auto bundle = Bundle::main()) {
    s.bundle_identifier = bundle->identifier();
    // A signature that is not exactly four bytes registers as 0.
    s.signature = parseFourCharCode(bundle->signature()).value_or(0);
  }
  RegisteredProcess me{getpid(), s.bundle_identifier, s.signature, executableOf(getpid())};
  auto listener = EventListener::start(std::move(me), [&loop](AppleEvent event) {
    auto shared = std::make_shared<AppleEvent>(std::move(event));
    loop.performOnMainThread([shared] { AEDispatchEvent(*shared); }, false);
  });
  if (!listener) {
    logFormat(LogLevel::Error, "cannot receive events: %@", listener.error());
    return connectionInvalid;
  }
  s.listener = std::move(*listener);
  static std::once_flag once;
  // The listener can start again after AEShutdown, but the exit hook is registered once.
  // Registered after the static State is built, it runs before that is destroyed.
  std::call_once(once, [] { std::atexit(stopAtExit); });
  return noErr;
}

}  // namespace

OSErr AEInstallEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerProcPtr handler,
                            void* refcon) {
  if (!handler) return paramErr;
  // Starting first leaves the table unchanged on failure. An event arriving meanwhile waits for
  // the main run loop, so it cannot miss the entry made below.
  if (OSErr err = startListener(); err != noErr) return err;
  state().handlers[{eventClass, eventID}] = Handler{handler, refcon};
  return noErr;
}

OSErr AERemoveEventHandler(AEEventClass eventClass, AEEventID eventID) {
  // The listener keeps running even when the last handler is gone.
  return state().handlers.erase({eventClass, eventID}) ? noErr : errAEEventNotHandled;
}

OSErr AEDispatchEvent(const AppleEvent& event) {
  auto& handlers = state().handlers;
  auto it = handlers.find({event.eventClass, event.eventID});
  // The exact pair wins, then the class with any id, then the full wildcard.
  if (it == handlers.end()) it = handlers.find({event.eventClass, typeWildCard});
  if (it == handlers.end()) it = handlers.find({typeWildCard, typeWildCard});
  if (it == handlers.end()) return errAEEventNotHandled;
  AppleEvent reply;
  return it->second.proc(&event, &reply, it->second.refcon);
}

OSErr AESend(const AppleEvent& event, int32_t /*sendMode*/) {
  // Encoding first means a malformed event fails before any process lookup.
  auto message = encodeAppleEvent(event);
  if (!message) {
    logFormat(LogLevel::Error, "event not sent: %@", message.error());
    return paramErr;
  }
  pid_t pid = 0;
  if (OSErr err = resolveTarget(event.target, &pid); err != noErr) return err;
  return sendEventMessage(pid, *message);
}

bool AEEventSentBy(const AppleEvent& event, pid_t pid) {
  // An event built locally has sender pid 0 and no pin, so it never passes.
  return pid > 0 && event.sender.pid == pid && event.sender.pin && event.sender.pin->alive();
}

void AEReceivePendingEvents() {
  if (state().listener) state().listener->drain();
}

// Handlers stay in the table; the next AEInstallEventHandler starts a new listener.
void AEShutdown() { state().listener.reset(); }

}  // namespace platform
