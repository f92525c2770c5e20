// A buffer for a plain password and for texts that hold one (the
// registration request): its size is fixed when it is made, so the bytes are
// never copied behind our back by a growing string, and they are wiped
// (OPENSSL_cleanse) when it goes. It cannot be copied, only moved.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace sorrel {

class Secret {
 public:
  Secret() = default;
  explicit Secret(size_t size);
  explicit Secret(std::string_view text);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Shortens the text (the bytes past the new end are wiped at once).
  void truncate(size_t size);

 private:
  void wipe();
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// While one lives the process dumps no core (PR_SET_DUMPABLE 0): copies of a
// secret that a library keeps where they cannot be wiped (libcurl's request
// buffer) stay out of core files. Guards may nest and overlap on several
// threads; the last to go restores what was set before the first came.
class NoCoreDumps {
 public:
  NoCoreDumps();
  ~NoCoreDumps();
  NoCoreDumps(const NoCoreDumps&) = delete;
  NoCoreDumps& operator=(const NoCoreDumps&) = delete;
};

}  // namespace sorrel
