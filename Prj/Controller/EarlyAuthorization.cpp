/*
 * Reuses the caller's authorization or creates one in *authRef, then requests the execute right on
 * it; a failed request leaves the created reference with the caller.
 */
#include "Prj/Controller/EarlyAuthorization.h"

namespace ostrand {

using namespace platform;

OSStatus obtainAdministratorRight(AuthorizationRef* authRef) {
  if (!*authRef) {
    OSStatus created = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, authRef);
    if (created != errAuthorizationSuccess) return created;
  }
  AuthorizationItem right{kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights rights{1, &right};
  return AuthorizationCopyRights(*authRef, &rights, nullptr, kRunAuthorizationFlags, nullptr);
}

}  // namespace ostrand
