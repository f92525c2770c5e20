/*
 * Replaces the held descriptor: the new one is stored before the old one is closed.
 */
#include "platform/foundation/UniqueFd.h"

#include <unistd.h>

#include "platform/foundation/Discard.h"

namespace platform {

void UniqueFd::reset(int fd) {
  int old = std::exchange(fd_, fd);
  // Descriptor 0 is valid, so only negative values mean that none is held.
  if (old >= 0) discard(::close(old), "the descriptor is gone either way; Linux never leaves it open");
}

}  // namespace platform
