// chflags stand-in: the user-immutable ("locked") flag, which this platform
// keeps as the file system's immutable attribute (FS_IOC_SETFLAGS).
//
//   chflags [-h] uchg|nouchg PATH...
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
  if (first < argc && std::strcmp(argv[first], "-h") == 0) {
    noFollow = true;
    ++first;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: chflags [-h] uchg|nouchg file ...\n");
    return 1;
  }
  std::string flag = argv[first++];
  if (flag != "uchg" && flag != "nouchg") {
    std::fprintf(stderr, "chflags: %s: invalid flag\n", flag.c_str());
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
