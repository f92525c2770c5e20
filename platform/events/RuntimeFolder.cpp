#include "platform/events/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

Status privateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"cannot create " + path + ": " + std::strerror(errno)};
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Error{"cannot examine " + path + ": " + std::strerror(errno)};
  if (!S_ISDIR(st.st_mode)) return Error{path + " is not a folder"};
  if (st.st_uid != getuid()) return Error{path + " belongs to uid " + std::to_string(st.st_uid)};
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return Error{"cannot make " + path + " private: " + std::strerror(errno)};
  }
  return Ok{};
}

}  // namespace

Result<std::string> eventsFolder(const std::string& subfolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (runtime && *runtime) ? std::string(runtime) + "/ostrand-events"
                                             : "/tmp/ostrand-events-" + std::to_string(getuid());
  if (auto st = privateFolder(folder); !st) return Error{st.error()};
  if (subfolder.empty()) return folder;
  folder += "/" + subfolder;
  if (auto st = privateFolder(folder); !st) return Error{st.error()};
  return folder;
}

}  // namespace platform
