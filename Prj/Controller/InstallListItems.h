// The top-level items of an install list, the rows of the result table: the
// items under the keys "0", "1", ... in that order whose "parentSignature"
// is absent or empty.
#pragma once

#include <string>

#include "platform/foundation/Plist.h"

namespace ostrand {

// xmlPath is logical; an unreadable list gives no items.
platform::PlistValue::Array topLevelItemsOfInstallList(const std::string& xmlPath);

}  // namespace ostrand
