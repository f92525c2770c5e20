/*
 * Holds bytes that must not linger in memory and turns core dumps off while such bytes are in use.
 * A buffer is allocated once at its full size; destruction and move assignment go through wipe(),
 * which cleanses the whole allocation before freeing it. The dump guards share one count under a
 * mutex, so only the first in and the last out change the process setting.
 */
#include "platform/sorrel/Secret.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace sorrel {

Secret::Secret(size_t size) : data_(size > 0 ? new char[size]() : nullptr), size_(size), capacity_(size) {}

Secret::Secret(std::string_view text) : Secret(text.size()) {
  if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
}

Secret::~Secret() { wipe(); }

Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    // The assignment below would free the old buffer with its bytes still in it, so they are
    // cleansed first.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Cleanses as far as capacity_, which stays as it was: in a buffer of 10, truncate(4) clears bytes
// 4 to 9. The text never grows here; a size at or above the current one changes nothing.
void Secret::truncate(size_t size) {
  if (size >= size_) return;
  OPENSSL_cleanse(data_.get() + size, capacity_ - size);
  size_ = size;
}

void Secret::wipe() {
  if (data_ && capacity_ > 0) OPENSSL_cleanse(data_.get(), capacity_);
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

namespace {
std::mutex g_dumpMutex;
int g_dumpGuards = 0;
int g_dumpableBefore = 0;
}  // namespace

NoCoreDumps::NoCoreDumps() {
  std::lock_guard lock(g_dumpMutex);
  // Only the step from 0 to 1 saves the setting; a nested guard would read back the 0 set here and
  // the last one out would then restore that.
  if (g_dumpGuards++ == 0) {
    // Only 0 and 1 can be set again; a process that was dumpable for root
    // alone (2) stays not dumpable afterwards, the stricter of the two.
    g_dumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 ? 1 : 0;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

NoCoreDumps::~NoCoreDumps() {
  std::lock_guard lock(g_dumpMutex);
  if (--g_dumpGuards == 0) ::prctl(PR_SET_DUMPABLE, g_dumpableBefore, 0, 0, 0);
}

}  // namespace sorrel
