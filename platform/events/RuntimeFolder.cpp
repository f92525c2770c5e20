#include "platform/events/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

Status privateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return systemError("cannot create " + path, errno);
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return systemError("cannot examine " + path, errno);
  if (!S_ISDIR(st.st_mode)) return Error{path + " is not a folder"};
  if (st.st_uid != getuid()) return Error{path + " belongs to uid " + std::to_string(st.st_uid)};
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return systemError("cannot make " + path + " private", errno);
  }
  return Ok{};
}

bool ownFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid();
}

// The user's home: HOME when it is a folder of ours, else the password
// database's. A shared folder such as /tmp would let another user take the
// name first and so stop every program of the family from listening.
Result<std::string> homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && ownFolder(home)) return std::string(home);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && ownFolder(found->pw_dir)) {
    return std::string(found->pw_dir);
  }
  return Error{"no XDG_RUNTIME_DIR and no home folder owned by uid " + std::to_string(getuid()) +
               " for the events folder"};
}

}  // namespace

Result<std::string> eventsFolder(const std::string& subfolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && *runtime) {
    folder = std::string(runtime) + "/ostrand-events";
  } else {
    auto home = homeFolder();
    if (!home) return home.failure();
    folder = *home + "/.ostrand-events";
  }
  if (auto st = privateFolder(folder); !st) return st.failure();
  if (subfolder.empty()) return folder;
  folder += "/" + subfolder;
  if (auto st = privateFolder(folder); !st) return st.failure();
  return folder;
}

}  // namespace platform
