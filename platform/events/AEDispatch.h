// The Apple Event Manager's face: handlers installed per class and id with a
// context, events dispatched to them on the main run loop, and sending in
// no-reply mode.
//
// Installing the first handler starts this process's listener and registers
// it (pid, bundle identifier and signature of the main bundle's Info.plist),
// so a process that installs no handler cannot be reached. Handlers and the
// table are main-thread only; AESend may be called from any thread.
#pragma once

#include "platform/events/AEDesc.h"
#include "platform/foundation/Result.h"

namespace platform {

using AEEventHandlerProcPtr = OSErr (*)(const AppleEvent* event, AppleEvent* reply, void* refcon);

enum AESendMode : int32_t { kAENoReply = 0x00000001 };

// A handler for typeWildCard as id (or as class and id) receives what no
// more specific handler takes.
inline constexpr OSType typeWildCard = fourCharCode("****");

// Fails (and installs nothing) when the listener cannot be started.
OSErr AEInstallEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerProcPtr handler,
                            void* refcon);
OSErr AERemoveEventHandler(AEEventClass eventClass, AEEventID eventID);

// Resolves the event's target and delivers it; the reply is never awaited.
OSErr AESend(const AppleEvent& event, int32_t sendMode = kAENoReply);

// Runs the handler of an event as if it had arrived (main thread); what the
// listener does with each accepted event. errAEEventNotHandled without one.
OSErr AEDispatchEvent(const AppleEvent& event);

// The sender check of handlers that accept events from one process only:
// true when the event came from pid and that very process is still running
// (so the pid cannot have been reused by someone else).
bool AEEventSentBy(const AppleEvent& event, pid_t pid);

// Takes in every event that was sent to us before this call and queues its
// dispatch on the main run loop, so that work queued after this call runs
// after those handlers. For a program about to end.
void AEReceivePendingEvents();

// Stops the listener and unregisters (also done at process exit).
void AEShutdown();

}  // namespace platform
