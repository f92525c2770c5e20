// printf-style error texts for the movie layer, checked by the compiler.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::movie {

[[gnu::format(printf, 1, 2)]] inline std::string message(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

inline unsigned long long ull(uint64_t v) { return v; }

}  // namespace platform::movie
