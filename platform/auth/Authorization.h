// Authorization Services: one authorization per process, the right
// "system.privilege.admin", and tools run with that right. The functions keep
// the original shapes so the installer's privileged operations read as they
// always have; the back end is the setting OSTRAND_AUTH ("root": granted and
// tools run directly; "pkexec": a fixed helper that runs only tools of the
// tool table; "grant" / "deny": a test policy, where "grant" runs tools as the
// current user; "script": a test policy answering each request in turn from
// the setting OSTRAND_AUTH_ANSWERS, e.g. "grant,grant,deny,cancel", the last
// answer repeating). The test policies answer every request for the right,
// even one the reference already holds, so a refusal can be placed at any
// step of a run. No shell is involved anywhere: tools are started with
// posix_spawn and receive their arguments as given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

using OSStatus = int32_t;
using AuthorizationFlags = uint32_t;

inline constexpr OSStatus errAuthorizationSuccess = 0;
inline constexpr OSStatus errAuthorizationInvalidSet = -60001;
inline constexpr OSStatus errAuthorizationInvalidRef = -60002;
inline constexpr OSStatus errAuthorizationInvalidPointer = -60004;
inline constexpr OSStatus errAuthorizationDenied = -60005;
inline constexpr OSStatus errAuthorizationCanceled = -60006;
inline constexpr OSStatus errAuthorizationInteractionNotAllowed = -60007;
inline constexpr OSStatus errAuthorizationInternal = -60008;
inline constexpr OSStatus errAuthorizationToolExecuteFailure = -60031;
inline constexpr OSStatus errAuthorizationToolEnvironmentError = -60032;

inline constexpr AuthorizationFlags kAuthorizationFlagDefaults = 0;
inline constexpr AuthorizationFlags kAuthorizationFlagInteractionAllowed = 1u << 0;
inline constexpr AuthorizationFlags kAuthorizationFlagExtendRights = 1u << 1;
inline constexpr AuthorizationFlags kAuthorizationFlagPartialRights = 1u << 2;
inline constexpr AuthorizationFlags kAuthorizationFlagDestroyRights = 1u << 3;
inline constexpr AuthorizationFlags kAuthorizationFlagPreAuthorize = 1u << 4;

inline constexpr const char* kAuthorizationRightExecute = "system.privilege.admin";

struct AuthorizationItem {
  const char* name;
  size_t valueLength;
  void* value;
  uint32_t flags;
};

struct AuthorizationItemSet {
  uint32_t count;
  AuthorizationItem* items;
};
using AuthorizationRights = AuthorizationItemSet;

struct AuthorizationOpaqueRef;
using AuthorizationRef = AuthorizationOpaqueRef*;

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const void* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const void* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights);

// Runs pathToTool (a tool path as the original platform names it, looked up
// in the tool table; a program that is not in the table runs as itself) with
// arguments (nullptr-terminated), under the rights. The right must be held
// already or be obtainable without interaction (options carries no
// interaction here; the tool is never started after a refusal).
// With communicationsPipe, *communicationsPipe receives a stream of the tool's
// standard output; its standard input is empty and its error output is the
// caller's. The caller closes the stream. The child is not waited for.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe);

// The same, also answering the started child's process id, so that a caller
// can wait for its own child rather than for any child of the process.
OSStatus AuthorizationExecuteWithPrivilegesPid(AuthorizationRef authorization, const char* pathToTool,
                                               AuthorizationFlags options, char* const* arguments,
                                               FILE** communicationsPipe, pid_t* processId);

// The same with the tool's error output joined to the stream of its standard
// output, for a caller that reports what the tool said when it failed.
OSStatus AuthorizationExecuteWithPrivilegesAndErrors(AuthorizationRef authorization, const char* pathToTool,
                                                     AuthorizationFlags options, char* const* arguments,
                                                     FILE** outputPipe, pid_t* processId);

// With kAuthorizationFlagDestroyRights the rights are forgotten at once (and
// the pkexec back end revokes polkit's temporary authorizations), so a
// reference that is still shared cannot start another tool.
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Frees a set handed back by AuthorizationCopyRights (authorizedRights).
OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set);

}  // namespace platform
