// The process that launched the installer (its "kickstand"): its creator
// code in the quoted file-type form ("'TRMc'") and its serial number, read
// through the Process Manager. The serial number is kept from the first
// successful reading on, as the installer's queries keep it.
#pragma once

#include <optional>
#include <string>

#include "platform/events/AEDesc.h"

namespace ostrand {

// Nothing, and the kept serial number unchanged, when the process
// information cannot be read.
std::optional<std::string> signatureOfKickstand();
// All zero before signatureOfKickstand has succeeded.
platform::ProcessSerialNumber processNumberOfKickstand();

}  // namespace ostrand
