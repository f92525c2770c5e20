// chflags stand-in: the user-immutable ("locked") flag, which this platform
// keeps as the file system's immutable attribute (FS_IOC_SETFLAGS).
//
//   chflags [-h] [--] uchg|nouchg [--] PATH...
//
// Setting the flag needs CAP_LINUX_IMMUTABLE. A file system without flags has
// nothing locked, so clearing there succeeds. Symbolic links are followed, as
// the original tool does without -h; with -h a link is left alone (links carry
// no flags here).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/workspace/FileFlags.h"

int main(int argc, char** argv) {
  int first = 1;
  bool noFollow = false;
  bool optionsEnded = false;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--") == 0) {
      optionsEnded = true;
      ++first;
      break;
    }
    if (std::strcmp(argv[first], "-h") != 0) {
      std::fprintf(stderr, "chflags: unknown option %s\n", argv[first]);
      return 1;
    }
    noFollow = true;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: chflags [-h] [--] uchg|nouchg [--] file ...\n");
    return 1;
  }
  std::string flag = argv[first++];
  if (flag != "uchg" && flag != "nouchg") {
    std::fprintf(stderr, "chflags: %s: invalid flag\n", flag.c_str());
    return 1;
  }
  // Paths from elsewhere follow a "--", so that one beginning with "-" is a path.
  if (!optionsEnded && first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: chflags [-h] [--] uchg|nouchg [--] file ...\n");
    return 1;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    auto done = platform::setLockedFlag(argv[i], flag == "uchg", !noFollow);
    if (!done) {
      std::fprintf(stderr, "chflags: %s\n", done.error().c_str());
      status = 1;
    }
  }
  return status;
}
