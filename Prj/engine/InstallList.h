// The install list and the files beside it and on the disc, read into item
// dictionaries that the engine only reads.
//
// Every path here is a logical path (platform/foundation/SystemRoot.h): the
// install list, the disc root and the paths stored in the list. Files are
// reached through the system root only at the moment they are read.
//
// Nothing here keeps state; every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/foundation/Result.h"

namespace ostrand {

using platform::PlistValue;

// The two language keys of the string resources: "langCode" picks
// "LocalizedName", "LocalizedSearchPath", "LocalizedPath", "ShortcutName" and
// "DiscName"; "ISOLangCode" picks "DisplayName".
struct Languages {
  std::string langCode;
  std::string isoLangCode;
};

// The items of the install list in installation order. The root must be a
// dictionary whose keys are exactly "0" to n-1, each holding a dictionary,
// and the first item must be a top-level one; anything else is refused with
// a message that names the list and the offending key.
platform::Result<std::vector<PlistValue>> readInstallList(const std::string& listPath);
// The same checks on a list already parsed; name is used in messages.
platform::Result<std::vector<PlistValue>> installListItems(const PlistValue& root, const std::string& name);

// A property list read as a dictionary; a file that is missing, unreadable or
// holds something else counts as an empty dictionary.
PlistValue readDictionaryOrEmpty(const std::string& path);

// "parentSignature" is a non-empty array.
bool isSubordinate(const PlistValue& item);
// The rows of the results table: the top-level items in list order.
std::vector<PlistValue> topLevelItems(const std::vector<PlistValue>& items);

// A file beside the install list (its folder joined with name).
std::string besideList(const std::string& listPath, std::string_view name);

// The disc root. Started by the parent installer with a "disc.plist" beside
// the list: its "MainDiscPath" (nothing when it has none). Otherwise the
// folder two levels above the installer's own bundle.
std::optional<std::string> discRootFor(bool launchedByHUB, const std::string& listPath,
                                       const std::string& installerBundlePath);

// The ways a path of the list meets the disc root. A disc path "as a
// component" gets one separator between root and value; a "concatenated" one
// is appended as it stands (the value is expected to begin with "/").
std::string discPathAsComponent(std::string_view discRoot, std::string_view value);
std::string discPathConcatenated(std::string_view discRoot, std::string_view value);
// An archive beside its item description: the same path with extension "dat".
std::string archivePathFor(std::string_view descriptionPath);

// A path relative to base: "/..." as stored, "~/..." under the home folder,
// anything else appended to base after a "/" and standardised.
std::string absolutePathFromCurrentPath(std::string_view base, std::string_view relative);
// "SubItemSearchPath" of a sub-item against the item's "SearchPath"; in
// individual-files mode the stored value is used.
std::string resolvedSubItemPath(const PlistValue& subItem, std::string_view searchPath, bool individualFiles);

// The string of a language-keyed dictionary entry, or nothing when the key,
// the dictionary or the entry is missing or not a string.
std::optional<std::string> localizedEntry(const PlistValue& item, std::string_view key,
                                          std::string_view lang);

// Names and relative paths from the disc are joined to installed folders to
// say what gets deleted. One that is empty, or climbs out with "..", would
// name the folder itself or a place outside it, so such values are passed
// over wherever a path is built for deletion or disposal.
// A name of one entry: not empty, no "/", not "." or "..".
bool isPlainName(std::string_view name);
// A relative path below a folder: not empty, not absolute, no "." or ".." component.
bool staysInside(std::string_view relative);
// isPlainName for a value of the list used as one file name (key names the
// value); a refused one is written to the log.
bool isAcceptedName(std::string_view name, std::string_view key);

// The strings of an array value, in order; other entries and other kinds of
// value are passed over.
std::vector<std::string> stringArray(const PlistValue* array);

// "DisplayName"[ISOLangCode], else "LocalizedName"[langCode], else "ItemName".
std::string displayName(const PlistValue& item, const Languages& languages);

// A non-empty "LocalizedSearchPath"[langCode], else "SearchPath" as stored.
std::string effectiveSearchPath(const PlistValue& item, std::string_view langCode);

enum class ItemKind { LauncherOnly, Pdf, Regular };
ItemKind itemKindOf(std::string_view effectiveSearchPath);

// The path of "LaunchMe": "LaunchPath" as stored when "AbsolutePath" is true,
// else concatenated to the disc root.
std::string launchPathOf(const PlistValue& launchMe, std::string_view discRoot);

// The keys of the main selection and of the kinds of component, read as
// exact strings ("1", never the integer 1).
bool mainSelected(const PlistValue& item);

}  // namespace ostrand
