// How MITool asks another application to quit: the event 'aevt'/'quit'
// without a reply, addressed by signature or by bundle identifier. The
// Apple-event layer provides the real sender; the default here finds the
// application among the running ones and asks its process to end (SIGTERM),
// which is what a quit event comes to for the programs on this platform.
#pragma once

#include <memory>
#include <string>

#include "platform/auth/Authorization.h"

inline constexpr platform::OSStatus kProcessNotFound = -600;  // procNotFound

class QuitEventSender {
 public:
  enum class Address { Signature, BundleIdentifier };
  virtual ~QuitEventSender() = default;
  // 0 when the event was sent, else the failure status.
  virtual platform::OSStatus sendQuit(Address kind, const std::string& address) = 0;
};

class ProcessQuitSender : public QuitEventSender {
 public:
  platform::OSStatus sendQuit(Address kind, const std::string& address) override;
};
