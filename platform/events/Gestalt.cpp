/*
 * Answers the system-version selector by packing the configured version text into one integer.
 * Gestalt reads the setting on each call and reports text that packSystemVersion cannot parse as
 * an undefined selector, leaving the response unwritten.
 */
#include "platform/events/Gestalt.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/foundation/Settings.h"

namespace platform {

std::optional<int32_t> packSystemVersion(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.size() == 2) return std::nullopt;
    return v;
  }
  // Figures left out stay 0, so "10.9" packs as 0x1090.
  int figures[3] = {0, 0, 0};
  int count = 0;
  size_t at = 0;
  for (;;) {
    size_t dot = text.find('.', at);
    std::string_view piece =
        text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // Stops a fourth figure before it would index past the array; an empty piece comes from "",
    // "10." or "10..9".
    if (count == 3 || piece.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), figures[count]);
    if (ec != std::errc() || end != piece.data() + piece.size() || figures[count] < 0) return std::nullopt;
    ++count;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  int major = figures[0];
  if (major > 99) return std::nullopt;
  // "10.9.5" gives 0x1000 | 0x000 | 0x90 | 0x5 = 0x1095; "10.15.7" gives 0x1097, its 15 capped at
  // 9.
  return ((major / 10) << 12) | ((major % 10) << 8) | (std::min(figures[1], 9) << 4) |
         std::min(figures[2], 9);
}

OSErr Gestalt(OSType selector, int32_t* response) {
  if (!response) return paramErr;
  if (selector != gestaltSystemVersion) return gestaltUndefSelectorErr;
  auto packed = packSystemVersion(settings().string("OSTRAND_SYSTEM_VERSION", kDefaultSystemVersion));
  if (!packed) return gestaltUndefSelectorErr;
  *response = *packed;
  return noErr;
}

}  // namespace platform
