// The per-user folder where the event sockets, the process registry and the
// file-reference store live: "ostrand-events" inside XDG_RUNTIME_DIR, or
// ".ostrand-events" in the user's home without one (HOME when it is a folder
// the user owns, else the password database's). It must be a real folder (not a
// link) owned by us with mode 0700; anything else is refused, since whoever
// can write there can impersonate a program of the family.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace platform {

// Creates the folder (and the subfolder, when given) on first use.
Result<std::string> eventsFolder(const std::string& subfolder = {});

}  // namespace platform
