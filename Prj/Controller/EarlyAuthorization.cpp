#include "Prj/Controller/EarlyAuthorization.h"

#if !OSTRAND_HAS_AUTH
#include <unistd.h>

#include "platform/foundation/Settings.h"
#endif

namespace ostrand {

using namespace platform;

#if OSTRAND_HAS_AUTH

OSStatus obtainAdministratorRight(AuthorizationRef* authRef) {
  if (!*authRef) {
    OSStatus created = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, authRef);
    if (created != errAuthorizationSuccess) return created;
  }
  AuthorizationItem right{kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights rights{1, &right};
  return AuthorizationCopyRights(*authRef, &rights, nullptr, kRunAuthorizationFlags, nullptr);
}

#else

// Without the authorization layer linked, only the decision of its policy
// is taken: granted when running as root or with the test policy "grant".
// The reference itself stays empty, so nothing privileged can run on it.
OSStatus obtainAdministratorRight(AuthorizationRef*) {
  std::string policy = settings().string("OSTRAND_AUTH", geteuid() == 0 ? "root" : "pkexec");
  return policy == "grant" || (policy == "root" && geteuid() == 0) ? errAuthorizationSuccess
                                                                   : errAuthorizationDenied;
}

#endif

}  // namespace ostrand
