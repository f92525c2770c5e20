/*
 * Splits the kernel's NUL-separated argument list into strings on the first call and hands out the
 * same vector afterwards; a failed read leaves it empty for good.
 */
#include "Prj/services/ProcessArguments.h"

#include "platform/foundation/FileIO.h"

namespace ostrand {

const std::vector<std::string>& processArguments() {
  static const std::vector<std::string> args = [] {
    std::vector<std::string> out;
    auto bytes = platform::readFile("/proc/self/cmdline", 1u << 20);
    if (!bytes) return out;
    std::string current;
    for (uint8_t b : *bytes) {
      if (b == 0) {
        out.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(static_cast<char>(b));
      }
    }
    // Keeps a last argument that has no closing NUL.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
  }();
  return args;
}

}  // namespace ostrand
