// The plug-in's own walk for the maker's atoms, over a file of arbitrary bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/foundation/Discard.h"
#include "plugin/Tavlo_RIXImageObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("maker-atoms", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    Tavlo_RIXImageObject object;
    platform::discard(object.getMovFileType(path), "only a crash counts");
  }
  ::close(fd);
  return 0;
}
