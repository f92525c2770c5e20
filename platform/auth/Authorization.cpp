/*
 * Obtains the administrator right through one of several back ends and starts tools with it. The
 * back end is chosen when a reference is created and stays fixed; the reference then remembers the
 * rights it holds, under its own mutex. Requests for rights go through one locked routine that
 * asks the back end when needed. Starting a tool makes sure of the right without a dialog,
 * resolves the tool's path and spawns it, through pkexec only for that back end. A caller that
 * wants a dialog must therefore ask for the right before it starts a tool.
 */
#include "platform/auth/Authorization.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/auth/Spawn.h"
#include "platform/auth/ToolTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

#ifndef OSTRAND_TOOLS_DIR
#define OSTRAND_TOOLS_DIR "/usr/local/libexec/ostrand"
#endif

namespace platform {

// Root relies on the process's own user, Pkexec asks through polkit, and the other three give set
// answers without asking anyone.
enum class AuthBackend { Root, Pkexec, Grant, Deny, Script };

// backend is not changed after creation and can be read without the lock; mutex guards rights, the
// names granted so far.
struct AuthorizationOpaqueRef {
  AuthBackend backend;
  std::mutex mutex;
  std::set<std::string> rights;
};

namespace {

// pkexec's own exit statuses for a refused or dismissed authentication.
constexpr int kPkexecNotAuthorized = 127;
constexpr int kPkexecDismissed = 126;

// The setting wins over the process's user. An unknown name is passed on and makes
// AuthorizationCreate fail instead of falling back to another back end.
std::string backendSetting() {
  auto name = settings().string("OSTRAND_AUTH");
  if (name && !name->empty()) return *name;
  return ::geteuid() == 0 ? "root" : "pkexec";
}

std::optional<AuthBackend> parseBackend(const std::string& name) {
  if (name == "root") return AuthBackend::Root;
  if (name == "pkexec") return AuthBackend::Pkexec;
  if (name == "grant") return AuthBackend::Grant;
  if (name == "deny") return AuthBackend::Deny;
  if (name == "script") return AuthBackend::Script;
  return std::nullopt;
}

std::string pkexecProgram() { return settings().string("OSTRAND_PKEXEC", "/usr/bin/pkexec"); }

std::string privilegedHelper() {
  return settings().string("OSTRAND_PRIVILEGED_HELPER", OSTRAND_TOOLS_DIR "/ostrand-run-privileged");
}

// The scripted test policy: OSTRAND_AUTH_ANSWERS lists the answers to the
// process's requests for the right, in order ("grant", "deny", "cancel");
// the last one repeats. A new list starts again from its first answer.
OSStatus scriptedAnswer() {
  // Static, because the sequence belongs to the process and not to one reference; a reference's
  // own mutex would not protect it.
  static std::mutex mutex;
  static std::string current;
  static size_t next = 0;
  std::string answers = settings().string("OSTRAND_AUTH_ANSWERS", "deny");
  std::lock_guard lock(mutex);
  if (answers != current) {
    current = answers;
    next = 0;
  }
  std::vector<std::string> list;
  // The <= lets the last piece through, so the list has at least one entry and size() - 1 below
  // cannot wrap. "grant,deny" is cut at 5 and 10; at then becomes 11 and the loop ends.
  for (size_t at = 0; at <= answers.size();) {
    size_t comma = answers.find(',', at);
    if (comma == std::string::npos) comma = answers.size();
    list.push_back(answers.substr(at, comma - at));
    at = comma + 1;
  }
  // For "grant,deny" the calls get index 0, 1, 2 and entries 0, 1, 1: grant, then deny from there
  // on. An unknown word counts as deny.
  size_t index = next++;
  const std::string& answer = list[std::min(index, list.size() - 1)];
  if (answer == "grant") return errAuthorizationSuccess;
  if (answer == "cancel") return errAuthorizationCanceled;
  return errAuthorizationDenied;
}

bool isKnownRight(const char* name) { return name && std::strcmp(name, kAuthorizationRightExecute) == 0; }

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Asks the back end for the administrator right; the caller holds the lock.
OSStatus obtainAdminRight(AuthorizationOpaqueRef& ref, AuthorizationFlags flags) {
  switch (ref.backend) {
    case AuthBackend::Root:
      // The setting can name root for an ordinary process, so the user is checked here.
      return ::geteuid() == 0 ? errAuthorizationSuccess : errAuthorizationDenied;
    case AuthBackend::Grant:
      return errAuthorizationSuccess;
    case AuthBackend::Deny:
      return errAuthorizationDenied;
    case AuthBackend::Script:
      return scriptedAnswer();
    case AuthBackend::Pkexec: {
      // pkexec is not started unless the caller allows a dialog, even if polkit might have
      // answered without one.
      if (!(flags & kAuthorizationFlagInteractionAllowed)) return errAuthorizationInteractionNotAllowed;
      // The helper's authorize request does nothing but exit; polkit keeps the
      // answer for a while (auth_admin_keep), so the tools that follow run
      // without asking again.
      auto run = runProgram(pkexecProgram(), {privilegedHelper(), "--authorize"});
      // No result means pkexec could not be run; that is kept apart from the user's refusal or
      // dismissal.
      if (!run) return errAuthorizationInternal;
      if (run->exitStatus == 0) return errAuthorizationSuccess;
      if (run->exitStatus == kPkexecDismissed) return errAuthorizationCanceled;
      if (run->exitStatus == kPkexecNotAuthorized) return errAuthorizationDenied;
      return errAuthorizationInternal;
    }
  }
  return errAuthorizationInternal;
}

// The caller holds ref.mutex, also while pkexec waits for the user, so other calls that lock the
// same reference wait too. The first failure ends the loop; rights granted before it stay in
// ref.rights.
OSStatus copyRightsLocked(AuthorizationOpaqueRef& ref, const AuthorizationRights& rights,
                          AuthorizationFlags flags) {
  for (uint32_t i = 0; i < rights.count; ++i) {
    const char* name = rights.items[i].name;
    // A null or unknown name is refused before the back end is asked; copySet relies on names not
    // being null.
    if (!isKnownRight(name)) return errAuthorizationDenied;
    // The test policies answer every request, so that a refusal can be
    // scripted for any step of a run, not only for the first.
    bool testPolicy = ref.backend == AuthBackend::Grant || ref.backend == AuthBackend::Deny ||
                      ref.backend == AuthBackend::Script;
    // A held right is not asked for again, except by a test policy with the extend flag. With the
    // answers "grant,deny" a second extending request therefore fails, though the right already
    // held is not removed.
    if (ref.rights.count(name) && !(testPolicy && (flags & kAuthorizationFlagExtendRights))) continue;
    if (!(flags & kAuthorizationFlagExtendRights)) return errAuthorizationDenied;
    OSStatus status = obtainAdminRight(ref, flags);
    if (status != errAuthorizationSuccess) return status;
    ref.rights.insert(name);
  }
  return errAuthorizationSuccess;
}

// The names are copied, so the result does not depend on the caller's strings. Only name and flags
// are carried over; AuthorizationFreeItemSet undoes the allocations.
AuthorizationItemSet* copySet(const AuthorizationRights& rights) {
  auto* set = new AuthorizationItemSet{rights.count, nullptr};
  if (rights.count == 0) return set;
  set->items = new AuthorizationItem[rights.count];
  for (uint32_t i = 0; i < rights.count; ++i) {
    const char* name = rights.items[i].name;
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    set->items[i] = {copy, 0, nullptr, rights.items[i].flags};
  }
  return set;
}

void revokeTemporaryAuthorizations() {
  // Best effort: the temporary authorizations polkit keeps for this login.
  if (!isExecutableFile("/usr/bin/pkcheck")) return;
  auto run = runProgram("/usr/bin/pkcheck", {"--revoke-temp"});
  // A failure is only logged, so AuthorizationFree still reports success.
  if (!run || run->exitStatus != 0) {
    logText(LogLevel::Notice,
            "polkit's temporary authorizations were not revoked: " + (run ? run->errors : run.error()));
  }
}

}  // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const void* /*environment*/,
                             AuthorizationFlags flags, AuthorizationRef* authorization) {
  if (!authorization) return errAuthorizationInvalidPointer;
  auto backend = parseBackend(backendSetting());
  if (!backend) return errAuthorizationInternal;
  auto ref = std::make_unique<AuthorizationOpaqueRef>();
  ref->backend = *backend;
  // Without the extend flag the wanted rights are ignored and a reference holding none is created.
  if (rights && rights->count > 0 && (flags & kAuthorizationFlagExtendRights)) {
    std::lock_guard lock(ref->mutex);
    OSStatus status = copyRightsLocked(*ref, *rights, flags);
    // On failure ref is freed and *authorization is left untouched; the lock, being in the inner
    // scope, is released first.
    if (status != errAuthorizationSuccess) return status;
  }
  *authorization = ref.release();
  return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const void* /*environment*/, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights) {
  if (!authorization) return errAuthorizationInvalidRef;
  if (!rights || (rights->count > 0 && !rights->items)) return errAuthorizationInvalidSet;
  std::lock_guard lock(authorization->mutex);
  OSStatus status = copyRightsLocked(*authorization, *rights, flags);
  // The caller owns the copy and frees it with AuthorizationFreeItemSet; on failure
  // *authorizedRights is not written.
  if (status == errAuthorizationSuccess && authorizedRights) *authorizedRights = copySet(*rights);
  return status;
}

namespace {

OSStatus executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                               AuthorizationFlags options, char* const* arguments, FILE** communicationsPipe,
                               pid_t* processId, bool withErrors) {
  if (!authorization) return errAuthorizationInvalidRef;
  if (!pathToTool || !*pathToTool) return errAuthorizationInvalidPointer;
  {
    std::lock_guard lock(authorization->mutex);
    AuthorizationItem item{kAuthorizationRightExecute, 0, nullptr, 0};
    AuthorizationRights admin{1, &item};
    // As on the original: a right not held yet is extended if that needs
    // no dialog.
    if (!authorization->rights.count(kAuthorizationRightExecute)) {
      // The interaction flag is taken out, so with Pkexec a right not yet held ends in
      // errAuthorizationInteractionNotAllowed.
      OSStatus status = copyRightsLocked(
          *authorization, admin,
          kAuthorizationFlagExtendRights | (options & ~kAuthorizationFlagInteractionAllowed));
      if (status != errAuthorizationSuccess) return status;
    }
  }

  std::vector<std::string> args;
  for (char* const* a = arguments; a && *a; ++a) args.emplace_back(*a);

  std::string tool = pathToTool;
  auto tableProgram = toolProgram(tool);
  // A path outside the table must be absolute, an executable file and not one of the original tool
  // paths. front() is valid because the empty path was refused above.
  if (!tableProgram && (isOriginalToolPath(tool) || tool.front() != '/' || !isExecutableFile(tool)))
    return errAuthorizationToolExecuteFailure;

  std::string program;
  std::vector<std::string> argv;
  if (authorization->backend == AuthBackend::Pkexec) {
    // The helper looks the tool up in its own, root-owned table; a program
    // outside the table goes to pkexec itself, which asks for it by path.
    program = pkexecProgram();
    // For a tool in the table the command is pkexec HELPER TOOL ARGS, otherwise pkexec TOOL ARGS.
    if (tableProgram) argv.push_back(privilegedHelper());
    argv.push_back(tool);
    argv.insert(argv.end(), args.begin(), args.end());
  } else {
    // The other back ends start the program directly, without pkexec.
    program = tableProgram ? *tableProgram : tool;
    argv = std::move(args);
  }

  SpawnOptions spawnOptions;
  // Standard output is captured only if the caller takes the pipe, and standard error can join it
  // only then.
  spawnOptions.captureStdout = communicationsPipe != nullptr;
  spawnOptions.stderrToStdout = withErrors && communicationsPipe != nullptr;
  auto child = spawnProgram(program, argv, spawnOptions);
  if (!child) return errAuthorizationToolExecuteFailure;
  if (communicationsPipe) {
    *communicationsPipe = ::fdopen(child->stdoutFd, "r");
    // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here.
    if (!*communicationsPipe) ::close(child->stdoutFd);
  }
  if (processId) *processId = child->pid;
  return errAuthorizationSuccess;
}

}  // namespace

OSStatus AuthorizationExecuteWithPrivilegesPid(AuthorizationRef authorization, const char* pathToTool,
                                               AuthorizationFlags options, char* const* arguments,
                                               FILE** communicationsPipe, pid_t* processId) {
  return executeWithPrivileges(authorization, pathToTool, options, arguments, communicationsPipe, processId,
                               false);
}

OSStatus AuthorizationExecuteWithPrivilegesAndErrors(AuthorizationRef authorization, const char* pathToTool,
                                                     AuthorizationFlags options, char* const* arguments,
                                                     FILE** outputPipe, pid_t* processId) {
  return executeWithPrivileges(authorization, pathToTool, options, arguments, outputPipe, processId, true);
}

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe) {
  pid_t pid = -1;
  OSStatus status = AuthorizationExecuteWithPrivilegesPid(authorization, pathToTool, options, arguments,
                                                          communicationsPipe, &pid);
  // Nobody will wait for this child by its id; keep it from lingering.
  if (status == errAuthorizationSuccess) reapInBackground(pid);
  return status;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags) {
  if (!authorization) return errAuthorizationInvalidRef;
  // The unique_ptr takes the reference back and frees it on return; the lock's inner scope ends
  // before the mutex is destroyed.
  std::unique_ptr<AuthorizationOpaqueRef> owned(authorization);
  if (flags & kAuthorizationFlagDestroyRights) {
    std::lock_guard lock(owned->mutex);
    owned->rights.clear();
    if (owned->backend == AuthBackend::Pkexec) revokeTemporaryAuthorizations();
  }
  return errAuthorizationSuccess;
}

OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set) {
  if (!set) return errAuthorizationInvalidSet;
  // For an empty set items is null, and delete[] does nothing with it.
  for (uint32_t i = 0; i < set->count; ++i) delete[] set->items[i].name;
  delete[] set->items;
  delete set;
  return errAuthorizationSuccess;
}

}  // namespace platform
