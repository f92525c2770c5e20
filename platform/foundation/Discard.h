// A result dropped on purpose, with the reason beside it. A bare (void) cast
// says nothing about why the outcome does not matter; this names it, so a
// reader (and a search for "discard(") finds every place that chose not to
// look and why. The reason is a string literal, kept in the source only.
#pragma once

#include <cstddef>

namespace platform {

template <typename T, std::size_t N>
constexpr void discard([[maybe_unused]] T&& result, [[maybe_unused]] const char (&reason)[N]) noexcept {}

}  // namespace platform
