// The right "system.privilege.admin" for the whole run, asked for once at its
// start: an authorization is made when there is none, then the right is
// requested with interaction allowed, extended rights and pre-authorization
// (flags 0x13).
#pragma once

#include "platform/auth/Authorization.h"

namespace ostrand {

inline constexpr platform::AuthorizationFlags kRunAuthorizationFlags =
    platform::kAuthorizationFlagInteractionAllowed | platform::kAuthorizationFlagExtendRights |
    platform::kAuthorizationFlagPreAuthorize;

platform::OSStatus obtainAdministratorRight(platform::AuthorizationRef* authRef);

}  // namespace ostrand
