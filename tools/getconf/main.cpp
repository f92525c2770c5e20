// getconf stand-in: answers the per-user folders the installer asks for and
// hands every other question to the system's getconf.
//
//   getconf DARWIN_USER_CACHE_DIR   the user's cache folder, with a trailing "/"
//   getconf DARWIN_USER_TEMP_DIR    the user's temporary folder, with a trailing "/"
//
// The folders are logical paths (see platform/foundation/SystemRoot.h), like
// every other path the installer handles.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/SystemRoot.h"

namespace {

std::string withSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The freedesktop cache folder when it lies inside the system root, else the
// usual one in the home folder.
std::string userCacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    std::string logical = platform::logicalPath(xdg);
    if (platform::systemRoot() == "/" || logical != xdg) return logical;
  }
  return platform::appendPathComponent(platform::homeFolder(), ".cache");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "DARWIN_USER_CACHE_DIR") == 0) {
    std::printf("%s\n", withSeparator(userCacheFolder()).c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "DARWIN_USER_TEMP_DIR") == 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::printf("%s\n", withSeparator(tmp && tmp[0] == '/' ? platform::logicalPath(tmp) : "/tmp").c_str());
    return 0;
  }
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  args[0] = const_cast<char*>("/usr/bin/getconf");
  ::execv(args[0], args.data());
  std::fprintf(stderr, "getconf: cannot run /usr/bin/getconf: %s\n", std::strerror(errno));
  return 127;
}
