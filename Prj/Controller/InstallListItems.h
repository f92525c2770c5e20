// The top-level items of an install list, the rows of the result table: the
// items under the keys "0", "1", ... in that order that are not subordinate
// (by the run's rule: a non-empty "parentSignature" array).
#pragma once

#include <string>

#include "platform/foundation/Plist.h"

namespace ostrand {

// xmlPath is logical; an unreadable list gives no items.
platform::PlistValue::Array topLevelItemsOfInstallList(const std::string& xmlPath);

}  // namespace ostrand
