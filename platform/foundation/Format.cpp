/*
 * Expands printf-style placeholders, including "@" and numbered positions, from a list of typed
 * values. formatString() copies plain text and hands each "%" to parseSpec(), which splits the
 * placeholder into a Spec. The matching argument is then converted to the type the conversion
 * needs by asInteger(), asDouble() or asText(). Finally printf1() runs snprintf() with a rebuilt,
 * single-value format, so the caller's format string never reaches snprintf() directly and the
 * value's type fits the conversion. Placeholders that are unknown or lack an argument remain in
 * the output as text.
 */
#include "platform/foundation/Format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// Widths and precisions beyond this are a damaged format, not a layout wish.
constexpr int kMaxField = 4096;

int64_t asInteger(const FormatArg::Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    // The limits lie just inside the int64_t range, because casting a double outside it is
    // undefined. Written as a negated test so that NaN, which fails every comparison, also gives
    // 0.
    if (!(*d >= -9.2e18 && *d <= 9.2e18)) return 0;
    return static_cast<int64_t>(*d);
  }
  const auto& s = std::get<std::string>(v);
  // Reads the leading decimal number: "12abc" gives 12 and "abc" gives 0.
  return std::strtoll(s.c_str(), nullptr, 10);
}

double asDouble(const FormatArg::Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::strtod(std::get<std::string>(v).c_str(), nullptr);
}

std::string asText(const FormatArg::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  char buffer[64];
  // Gives the shortest text that reads back as the same double, so 0.1 becomes "0.1" and not
  // "0.100000".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(v));
  return std::string(buffer, r.ptr);
}

template <typename T>
std::string printf1(const std::string& spec, T value) {
  // The first call only measures. The buffer gets one extra byte for the terminating zero, which
  // the resize() below removes again.
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n < 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

// A width or precision of -1 means "not given", which differs from an explicit 0.
struct Spec {
  size_t position = 0;  // 1-based explicit argument, 0 for the next one
  std::string flags;
  int width = -1;
  bool width_from_arg = false;
  int precision = -1;
  bool precision_from_arg = false;
  char conversion = 0;
};

// Reads a placeholder after its '%'; false when it is not one we understand.
bool parseSpec(std::string_view f, size_t* i, Spec* spec) {
  size_t j = *i;
  auto number = [&](int* out) {
    size_t start = j;
    long v = 0;
    while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) {
      v = v * 10 + (f[j] - '0');
      // Holds the value at 4097 however many digits follow, so it cannot overflow, and the limit
      // check at the end still rejects such a width or precision.
      if (v > kMaxField) v = kMaxField + 1;
      ++j;
    }
    *out = static_cast<int>(v);
    return j > start;
  };
  // An explicit position is digits followed by '$'.
  size_t save = j;
  int pos = 0;
  if (number(&pos) && j < f.size() && f[j] == '$' && pos > 0) {
    spec->position = static_cast<size_t>(pos);
    ++j;
  } else {
    // The digits were not a position, so they are read again: in "%08d" the "0" becomes a flag and
    // the "8" the width.
    j = save;
  }
  while (j < f.size() && std::string_view("-+ #0'").find(f[j]) != std::string_view::npos) {
    // The grouping flag is accepted but dropped, so "%'d" prints like "%d".
    if (f[j] != '\'') spec->flags += f[j];
    ++j;
  }
  if (j < f.size() && f[j] == '*') {
    spec->width_from_arg = true;
    ++j;
  } else {
    int w = 0;
    if (number(&w)) spec->width = w;
  }
  if (j < f.size() && f[j] == '.') {
    ++j;
    if (j < f.size() && f[j] == '*') {
      spec->precision_from_arg = true;
      ++j;
    } else {
      int p = 0;
      // The result is ignored on purpose: "%.f" has no digits after the dot and means precision 0.
      number(&p);
      spec->precision = p;
    }
  }
  while (j < f.size() && std::string_view("hlqLzjt").find(f[j]) != std::string_view::npos) ++j;
  if (j >= f.size()) return false;
  spec->conversion = f[j];
  if (std::string_view("@sSdiuxXocCfFeEgGaA").find(spec->conversion) == std::string_view::npos) return false;
  if (spec->width > kMaxField || spec->precision > kMaxField) return false;
  *i = j + 1;
  // The caller's index moves only on success; after a failure formatString() emits the "%" and
  // carries on with the character behind it.
  return true;
}

}  // namespace

std::string formatString(std::string_view f, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(f.size() + 16);
  size_t next = 0;  // next sequential argument
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t start = i;
    size_t j = i + 1;
    Spec spec;
    if (!parseSpec(f, &j, &spec)) {
      // Not a placeholder we know (or %n, %p): it stays text.
      out += c;
      ++i;
      continue;
    }
    auto take = [&](size_t position) -> const FormatArg::Value* {
      // Numbered positions leave the running counter alone: "%2$s %s" prints the second argument,
      // then the first.
      size_t index = position ? position - 1 : next++;
      return index < args.size() ? &args[index].value() : nullptr;
    };
    bool missing = false;
    // Arguments are taken in the order width, precision, value: "%*.*f" with 8, 2 and 3.14159
    // gives "3.14" padded on the left to 8 characters.
    if (spec.width_from_arg) {
      const auto* w = take(0);
      if (!w)
        missing = true;
      else
        spec.width = static_cast<int>(std::clamp<int64_t>(asInteger(*w), -kMaxField, kMaxField));
      // As in C, a negative width means left-aligned: -6 turns "%*s" into "%-6s". The clamp above
      // keeps the negation from overflowing.
      if (spec.width < 0) {
        spec.flags += '-';
        spec.width = -spec.width;
      }
    }
    if (spec.precision_from_arg) {
      const auto* p = take(0);
      if (!p)
        missing = true;
      else
        spec.precision = static_cast<int>(std::clamp<int64_t>(asInteger(*p), -1, kMaxField));
    }
    const FormatArg::Value* arg = missing ? nullptr : take(spec.position);
    // With no arguments, "50% done" parses as the placeholder "% d", but this branch puts it back
    // unchanged.
    if (!arg) {
      // Never invent an argument: the placeholder is shown as written.
      out.append(f.substr(start, j - start));
      i = j;
      continue;
    }
    // The position and length modifiers are left out. Integer cases add "ll" to match the 64-bit
    // value passed, so "%hd" prints 70000 in full.
    std::string head = "%" + spec.flags;
    if (spec.width >= 0) head += std::to_string(spec.width);
    if (spec.precision >= 0) head += "." + std::to_string(spec.precision);
    switch (spec.conversion) {
      case '@':
      case 's':
      case 'S':
        out += printf1(head + "s", asText(*arg).c_str());
        break;
      case 'c':
      case 'C':
        // Only the low 8 bits are kept: 321 prints as "A" (65).
        out += printf1(head + "c", static_cast<int>(static_cast<unsigned char>(asInteger(*arg))));
        break;
      case 'd':
      case 'i':
        out += printf1(head + "lld", static_cast<long long>(asInteger(*arg)));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // Negative values wrap to 64 bits, so -1 with "%x" prints sixteen "f" digits.
        out += printf1(head + "ll" + spec.conversion, static_cast<unsigned long long>(asInteger(*arg)));
        break;
      // Only the floating-point conversions are left, since parseSpec() rejects other letters. An
      // integer 3 with "%f" prints "3.000000".
      default:
        out += printf1(head + spec.conversion, asDouble(*arg));
        break;
    }
    i = j;
  }
  return out;
}

}  // namespace platform
