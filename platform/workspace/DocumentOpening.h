// Opening a document as the original's workspace does it: with the
// application the desktop associates with its type (openFile:), or with an
// application the caller chose, for this one opening only (openFile:
// withApplication:). Neither changes an association.
//
// The default handler is GIO's default application for the file's content
// type. The setting OSTRAND_OPEN_COMMAND replaces it by a program (for
// example "xdg-open", or a recording stub in tests): parsed into words by
// the shell's quoting rules but run without a shell, with the document as
// one more argument; the opening succeeds when the program exits with 0
// (or is still running after a while: a handler that stays with the
// application it started).
//
// A chosen application is an application bundle (its Contents/MacOS
// executable runs with the document as its argument) or a desktop entry
// ("X.desktop", launched by GIO with the document). Paths are real paths.
#pragma once

#include <optional>
#include <string>

namespace platform {

bool openFile(const std::string& path);
// A web address (http or https, with a host) in the desktop's default
// browser, or through OSTRAND_OPEN_COMMAND like a document; anything else
// (another scheme, a text that is no address) is refused unopened.
bool openURL(const std::string& address);
bool openFile(const std::string& path, const std::string& application);

// Launches a desktop entry ("X.desktop", a real path) as a double-click
// would. Its process id when GIO started the program as our child (the
// caller then waits for it), 0 when it launched without one (an entry the
// session bus activates), nothing on failure.
std::optional<int> launchDesktopEntry(const std::string& path);

}  // namespace platform
