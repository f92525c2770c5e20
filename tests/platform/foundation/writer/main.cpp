// atomic_writer PATH TEXT: replaces PATH with TEXT through writeFileAtomically,
// for the tests that run it under the fault-injection library. Exit status 0
// when the write reported success; 1 with the error on standard error.
#include <cstdio>
#include <string_view>

#include "platform/foundation/FileIO.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: atomic_writer path text\n");
    return 2;
  }
  auto written = platform::writeFileAtomically(argv[1], std::string_view(argv[2]));
  if (written) return 0;
  std::fprintf(stderr, "%s\n", written.error().c_str());
  return 1;
}
