// The tool table: which program does the job of each command-line tool the
// installer names by its original path ("/usr/bin/ditto", "/bin/rm", ...).
//
// The table is a property-list dictionary from the original path to the
// program here; a relative program path is taken relative to the folder of
// the table file, so a table can travel with the programs it names. It comes
// from the setting OSTRAND_TOOLS (a file), else from "ToolTable.plist" in the
// main bundle's resources, else from the built-in table, whose stand-ins sit
// in the folder fixed when the installer was built.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace platform {

using ToolTable = std::map<std::string, std::string, std::less<>>;

// Reads a table file; the error names the file and the offending entry.
Result<ToolTable> readToolTable(const std::string& path);

// The table in force now (read at each call, so tests may switch it).
ToolTable currentToolTable();

// The program for an original tool path, or nothing when the table lacks it.
std::optional<std::string> toolProgram(std::string_view originalPath);

// Whether the path is one of the tools the installer names ("/bin/rm", ...);
// such a path is only ever run through the table, never as itself.
bool isOriginalToolPath(std::string_view path);

// The group that administrators belong to: the setting OSTRAND_ADMIN_GROUP,
// else the first of "admin", "sudo", "wheel" that exists, else "root".
std::string administratorGroup();

// The login name of the logged-in user: the user who asked for
// administrator rights (SUDO_USER / PKEXEC_UID) when we run as root for
// someone, else the owner of the process.
std::string loggedInUserName();

}  // namespace platform
