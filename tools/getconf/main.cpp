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

#include "platform/foundation/CommandLine.h"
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

constexpr const char* kUsage =
    "usage: getconf DARWIN_USER_CACHE_DIR\n"
    "       getconf DARWIN_USER_TEMP_DIR\n"
    "       getconf [-v SPECIFICATION] NAME [PATH]   (the system's getconf)\n"
    "       getconf -a [PATH]                       (the system's getconf)\n"
    "\n"
    "Prints the user's cache or temporary folder as a logical path under OSTRAND_ROOT, with\n"
    "a trailing \"/\"; every other question goes to /usr/bin/getconf.\n";

}  // namespace

int main(int argc, char** argv) {
  // The system's own options are known here only to pass them on.
  auto command = platform::parseCommandLine(
      {"getconf",
       kUsage,
       {{"-a", platform::OptionValue::None}, {"-v", platform::OptionValue::Required}},
       platform::OperandPlacement::EndsOptions},
      argc, argv);
  if (command.exitStatus) return *command.exitStatus;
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
