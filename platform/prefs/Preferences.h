// Preference domains of the current user, as the original platform's
// preferences service keeps them: one property list per domain in the user's
// Library/Preferences ("com.apple.dock.plist"), and for the current host in
// Library/Preferences/ByHost ("com.apple.ImageCapture2.<host id>.plist").
//
// Values set are kept in memory until the domain is synchronised; reading a
// key answers a pending value first, otherwise the file as it is now, so a
// change written by another program is seen at once. Synchronising merges the
// pending values into the file as it is on disk and rewrites it atomically.
// All functions are safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Plist.h"
#include "platform/foundation/Result.h"

namespace platform {

enum class PreferenceHost { Any, Current };

// A domain name is a plain file name: not empty, no "/", not starting with ".".
bool isValidPreferenceDomain(std::string_view domain);

// The logical path of a domain's file (under the home folder).
std::string preferenceFilePath(std::string_view domain, PreferenceHost host = PreferenceHost::Any);

// The identifier of this machine used in ByHost file names.
std::string currentHostIdentifier();

std::optional<PlistValue> preferencesCopyValue(std::string_view key, std::string_view domain,
                                               PreferenceHost host = PreferenceHost::Any);
// nullopt removes the key.
void preferencesSetValue(std::string_view key, std::optional<PlistValue> value, std::string_view domain,
                         PreferenceHost host = PreferenceHost::Any);
// False (with nothing written) when the domain name is invalid, the file
// exists but is not a dictionary, or it cannot be written.
bool preferencesSynchronize(std::string_view domain, PreferenceHost host = PreferenceHost::Any);

// The whole domain as stored now (an empty dictionary when there is no file);
// an error when the file exists but cannot be read as a dictionary.
Result<PlistValue> readPreferenceDomain(std::string_view domain, PreferenceHost host = PreferenceHost::Any);

}  // namespace platform
