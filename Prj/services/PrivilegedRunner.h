// The single place where the installer starts a tool with administrator
// rights: exeCommand runs one of eleven fixed commands, cpCommand a forced
// copy. Both are plain functions, callable from any thread, and keep no state.
//
// P and Q are logical paths (see platform/foundation/SystemRoot.h); the tools
// receive them mapped through the system root, each as one argument, with no
// shell in between. The authorization must already hold the right
// "system.privilege.admin": the runner asks for nothing itself and can show
// no dialog.
//
// Codes: 0 chflags nouchg P; 1 chown <logged-in user> P; 2 chgrp <admin
// group> P; 3 chmod 775 P; 4 rm -rf P; 5 run P itself; 6 mv -f P Q; 7 ditto
// -rsrc P Q; 8 mkdir P; 9 cp -f P Q; 10 ditto -x -k --rsrc P Q.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth/Authorization.h"

// The eleven commands by name; their numbers are the codes above.
enum class PrivilegedCode : int {
  Unlock = 0,        // chflags nouchg P
  OwnToUser = 1,     // chown <logged-in user> P
  GroupAdmin = 2,    // chgrp <admin group> P
  OpenMode = 3,      // chmod 775 P
  Remove = 4,        // rm -rf P
  RunProgram = 5,    // P itself
  Move = 6,          // mv -f P Q
  CopyContents = 7,  // ditto -rsrc P Q
  MakeFolder = 8,    // mkdir P
  Copy = 9,          // cp -f P Q
  Extract = 10,      // ditto -x -k --rsrc P Q
};

struct PrivilegedCommand {
  std::string tool;               // the tool's original path, or the program itself for code 5
  std::vector<std::string> args;  // exactly what the tool receives
};

// The command of a code, with P and Q as given (not yet mapped); nothing for a
// code outside 0 to 10.
std::optional<PrivilegedCommand> privilegedCommand(int code, const std::string& p, const std::string& q);

// 0 when the tool was started (its exit status is not examined), otherwise
// the authorization service's failure status, in its low 16 bits. For every
// code but 5 the tool has ended when this returns: its output is read to the
// end and the tool itself is waited for (never any other child of ours). For
// code 5 the program has been started, with the installer's own output, and
// about 0.1 s has passed; it is collected in the background when it ends.
int16_t exeCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authorization,
                   int code);
inline int16_t exeCommand(const std::string& p, const std::string& q,
                          platform::AuthorizationRef authorization, PrivilegedCode code) {
  return exeCommand(p, q, authorization, static_cast<int>(code));
}

// "/bin/cp" "-f" P Q, with the same result and waiting rules as code 9.
int16_t cpCommand(const std::string& p, const std::string& q, platform::AuthorizationRef authorization);
