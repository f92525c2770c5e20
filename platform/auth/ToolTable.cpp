/*
 * Finds the program that does a tool's job, and looks up the administrators' group and the
 * logged-in user's name. toolProgram builds the table anew through currentToolTable at every
 * lookup. The setting's file, the bundle's plist and the built-in list are tried in that order,
 * and the first one present decides, even if it cannot be read. isOriginalToolPath keeps its own
 * copy of the built-in list, so switching tables does not change which paths it knows.
 */
#include "platform/auth/ToolTable.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"

#ifndef OSTRAND_TOOLS_DIR
#define OSTRAND_TOOLS_DIR "/usr/local/libexec/ostrand"
#endif

namespace platform {
namespace {

// The system's own POSIX tools, by the paths Debian gives them, and our
// stand-ins for the tools that have no equivalent here.
ToolTable builtInTable() {
  const std::string dir = OSTRAND_TOOLS_DIR;
  return {
      {"/usr/bin/ditto", dir + "/ditto"},
      {"/usr/bin/chflags", dir + "/chflags"},
      {"/usr/bin/defaults", dir + "/defaults"},
      {"/usr/bin/getconf", dir + "/getconf"},
      {"/usr/sbin/chown", "/usr/bin/chown"},
      {"/usr/bin/chgrp", "/usr/bin/chgrp"},
      {"/bin/chmod", "/usr/bin/chmod"},
      {"/bin/rm", "/usr/bin/rm"},
      {"/bin/mv", "/usr/bin/mv"},
      {"/bin/mkdir", "/usr/bin/mkdir"},
      {"/bin/cp", "/usr/bin/cp"},
      {"/bin/ln", "/usr/bin/ln"},
  };
}

bool groupExists(const std::string& name) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  // getgrnam_r also returns 0 when there is no such group, so found has to be tested as well.
  return ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // pw_name points into buffer; turning it into the returned string copies it before the buffer
  // goes.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

Result<ToolTable> readToolTable(const std::string& path) {
  auto plist = readPlistFile(path);
  if (!plist) return Error{"tool table " + path + ": " + plist.error()};
  const PlistValue::Dict* dict = plist->dict();
  if (!dict) return Error{"tool table " + path + " is not a dictionary"};
  std::string folder = deletingLastPathComponent(path);
  ToolTable table;
  for (const auto& [tool, program] : *dict) {
    const std::string* text = program.string();
    // One bad entry fails the whole table, so a table is never used in part.
    if (!text || text->empty() || tool.empty() || tool.front() != '/')
      return Error{"tool table " + path + ": entry \"" + tool +
                   "\" needs an absolute tool path and a program"};
    // In a table at /opt/kit/ToolTable.plist the program bin/rm becomes /opt/kit/bin/rm, while
    // /usr/bin/rm is kept as it stands.
    table[tool] = text->front() == '/' ? *text : appendPathComponent(folder, *text);
  }
  return table;
}

ToolTable currentToolTable() {
  if (auto file = settings().string("OSTRAND_TOOLS"); file && !file->empty()) {
    auto table = readToolTable(*file);
    // A broken table must not silently fall back to other programs.
    return table ? std::move(table).value() : ToolTable{};
  }
  if (auto bundle = Bundle::main()) {
    if (auto file = bundle->pathForResource("ToolTable", "plist")) {
      auto table = readToolTable(*file);
      return table ? std::move(table).value() : ToolTable{};
    }
  }
  return builtInTable();
}

std::optional<std::string> toolProgram(std::string_view originalPath) {
  ToolTable table = currentToolTable();
  auto it = table.find(originalPath);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool isOriginalToolPath(std::string_view path) {
  static const ToolTable known = builtInTable();
  return known.find(path) != known.end();
}

std::string administratorGroup() {
  if (auto group = settings().string("OSTRAND_ADMIN_GROUP"); group && !group->empty()) return *group;
  for (const char* name : {"admin", "sudo", "wheel"}) {
    if (groupExists(name)) return name;
  }
  return "root";
}

std::string loggedInUserName() {
  // SUDO_USER and PKEXEC_UID count only while the effective user is root; otherwise they are plain
  // environment variables that the user may have set.
  if (::geteuid() == 0) {
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser && *sudoUser) return sudoUser;
    if (const char* pkexecUid = std::getenv("PKEXEC_UID"); pkexecUid && *pkexecUid) {
      char* end = nullptr;
      unsigned long uid = std::strtoul(pkexecUid, &end, 10);
      // The whole value must be a number: 1000 is taken, while 10x leaves end at the x and falls
      // through to the real user id.
      if (end && *end == '\0') return userName(static_cast<uid_t>(uid));
    }
  }
  return userName(::getuid());
}

}  // namespace platform
