// The one formatter for texts that carry the original platform's
// placeholders (%@, %d, %ld, %f, %s, %%, with flags, width, precision and
// positions such as %1$@). The arguments travel with their types, so a format
// taken from a string table can never make us read an argument that the
// caller did not pass: a placeholder without an argument is copied through as
// it stands, and an argument of another type is converted rather than
// reinterpreted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class FormatArg {
 public:
  using Value = std::variant<std::string, int64_t, double>;
  FormatArg(std::string s) : v_(std::move(s)) {}                   // NOLINT
  FormatArg(std::string_view s) : v_(std::string(s)) {}            // NOLINT
  FormatArg(const char* s) : v_(std::string(s ? s : "(null)")) {}  // NOLINT
  FormatArg(int i) : v_(static_cast<int64_t>(i)) {}                // NOLINT
  FormatArg(long i) : v_(static_cast<int64_t>(i)) {}               // NOLINT
  FormatArg(long long i) : v_(static_cast<int64_t>(i)) {}          // NOLINT
  FormatArg(unsigned i) : v_(static_cast<int64_t>(i)) {}           // NOLINT
  FormatArg(unsigned long i) : v_(static_cast<int64_t>(i)) {}      // NOLINT
  FormatArg(double d) : v_(d) {}                                   // NOLINT
  const Value& value() const { return v_; }

 private:
  Value v_;
};

std::string formatString(std::string_view format, const std::vector<FormatArg>& args);

template <typename... Args>
std::string format(std::string_view fmt, Args&&... args) {
  return formatString(fmt, std::vector<FormatArg>{FormatArg(std::forward<Args>(args))...});
}

}  // namespace platform
