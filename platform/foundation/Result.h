// A small must-use result for internal helpers: a value or an error text that
// names the object and the numbers involved, with the errno behind it. The
// system's own operations keep the plain return values (bool, status,
// optional) their callers expect.
#pragma once

#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace platform {

// The text, and the errno of the system call that failed (0 when none did),
// so that a caller deciding on the reason tests the number, never the text.
struct Error {
  std::string message;
  int code = 0;
};

// "what: the system's text for code", carrying code.
inline Error systemError(std::string what, int code) {
  what += ": ";
  what += std::strerror(code);
  return Error{std::move(what), code};
}
inline Error systemError(std::string what, const std::error_code& code) {
  what += ": ";
  what += code.message();
  return Error{std::move(what), code.value()};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  int errorCode() const { return std::get<1>(state_).code; }
  // The whole error, to hand on as it is.
  const Error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations that yield nothing but may fail.
struct Ok {};
using Status = Result<Ok>;

}  // namespace platform
