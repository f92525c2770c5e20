// Property lists: an immutable-by-convention value tree, read from XML or
// binary documents and written as XML, on libplist.
//
// libplist 2.2 recurses once per nesting level and overflows the stack on
// documents nested tens of thousands of levels deep, so every document is
// measured first and refused beyond kMaxPlistDepth. Values are converted into
// our own tree at once; no caller ever sees a plist_t.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace platform {

inline constexpr int kMaxPlistDepth = 512;

// Seconds since 2001-01-01 00:00:00 UTC, the property-list date reference.
struct PlistDate {
  double seconds = 0;
  bool operator==(const PlistDate&) const = default;
  static PlistDate fromUnix(double unix_seconds) { return {unix_seconds - 978307200.0}; }
  double toUnix() const { return seconds + 978307200.0; }
};

class PlistValue {
 public:
  using Array = std::vector<PlistValue>;
  // Sorted keys: the order in which the original platform writes dictionaries.
  using Dict = std::map<std::string, PlistValue, std::less<>>;
  enum class Kind { Bool, Integer, Real, String, Data, Date, Array, Dict };

  PlistValue() : v_(Dict{}) {}
  PlistValue(bool b) : v_(b) {}                           // NOLINT
  PlistValue(int i) : v_(static_cast<int64_t>(i)) {}      // NOLINT
  PlistValue(int64_t i) : v_(i) {}                        // NOLINT
  PlistValue(double d) : v_(d) {}                         // NOLINT
  PlistValue(std::string s) : v_(std::move(s)) {}         // NOLINT
  PlistValue(const char* s) : v_(std::string(s)) {}       // NOLINT
  PlistValue(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  PlistValue(Bytes data) : v_(std::move(data)) {}         // NOLINT
  PlistValue(PlistDate date) : v_(date) {}                // NOLINT
  PlistValue(Array a) : v_(std::move(a)) {}               // NOLINT
  PlistValue(Dict d) : v_(std::move(d)) {}                // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDict() const { return kind() == Kind::Dict; }

  // Typed access: nullptr / nullopt when the value is of another kind.
  std::optional<bool> boolean() const;
  std::optional<int64_t> integer() const;  // integers only
  std::optional<double> real() const;      // reals and integers
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Bytes* data() const { return std::get_if<Bytes>(&v_); }
  std::optional<PlistDate> date() const;
  const Array* array() const { return std::get_if<Array>(&v_); }
  const Dict* dict() const { return std::get_if<Dict>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  Dict* dict() { return std::get_if<Dict>(&v_); }

  // Dictionary lookup; nullptr when this is not a dictionary or has no such key.
  const PlistValue* get(std::string_view key) const;
  // Array element; nullptr when this is not an array or index is out of range.
  const PlistValue* at(size_t index) const;
  // Size of an array or dictionary, 0 for anything else.
  size_t count() const;

  // String of a dictionary entry, or fallback when absent or not a string.
  std::string stringFor(std::string_view key, std::string_view fallback = {}) const;

  // Sets a dictionary entry; turns a non-dictionary into an empty dictionary first.
  PlistValue& set(std::string key, PlistValue value);
  void erase(std::string_view key);
  // Appends to an array; turns a non-array into an empty array first.
  void append(PlistValue value);

  bool operator==(const PlistValue&) const = default;

 private:
  std::variant<bool, int64_t, double, std::string, Bytes, PlistDate, Array, Dict> v_;
};

// Parses an XML or binary property list (told apart by the "bplist" magic).
Result<PlistValue> parsePlist(const void* data, size_t size);
inline Result<PlistValue> parsePlist(std::string_view text) { return parsePlist(text.data(), text.size()); }
Result<PlistValue> readPlistFile(const std::string& path);

// XML form, as the original platform writes it (tab indentation, sorted keys).
Result<std::string> toXmlPlist(const PlistValue& value);
Status writePlistFile(const std::string& path, const PlistValue& value, mode_t mode = 0644);

// The three ways the install list's keys are read. Each accepts nullptr (an
// absent key) and answers as for a value of the wrong kind.

// Exact string: a string equal to the literal; "1" and the integer 1 differ.
bool isExactString(const PlistValue* value, std::string_view literal);
// Truth value: a boolean; a number, non-zero being true; or a string whose
// first non-blank character is Y, y, T, t or a digit from 1 to 9.
bool truthValue(const PlistValue* value);
// Number: an integer or real, or a string holding a decimal integer.
std::optional<double> numberValue(const PlistValue* value);
// The number reading truncated to an integer (reals toward zero).
std::optional<int64_t> integerValue(const PlistValue* value);

}  // namespace platform
