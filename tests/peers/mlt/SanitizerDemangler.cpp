// Preloaded after the address sanitizer's run time into the clients, which
// are not built with it. That run time starts up at the process's first
// allocation, which falls inside libgpg-error's constructor while glibc's
// text-domain lock is held for its bindtextdomain. Its start-up looks up an
// optional demangler and clears the failed look-up with dlerror, whose
// message is translated under that same lock: the lock is left broken and
// the next text domain bound (gnutls's, libexif's) waits forever. Found,
// the look-up leaves no message to translate. Nothing is demangled here.
#include <cstddef>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) char* swift_demangle(const char*, size_t, char*, size_t*,
                                                                       uint32_t) {
  return nullptr;
}
