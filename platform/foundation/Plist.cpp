/*
 * Converts property lists between their file forms and PlistValue trees, with libplist doing the
 * parsing and the XML output. Reading goes from readPlistFile() through parsePlist(), which checks
 * the nesting depth before the library sees the bytes, to fromNode(), which copies the library's
 * tree. Writing goes through toNode() and toXmlPlist() to an atomic file write, so output is XML
 * even if the input was binary. Library nodes do not leave this code: PlistPtr frees each tree
 * once its content has been copied. The functions at the end read loosely typed values as truth
 * values or numbers.
 */
#include "platform/foundation/Plist.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/PlistDepth.h"

namespace platform {

std::optional<bool> PlistValue::boolean() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> PlistValue::integer() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  return std::nullopt;
}

// Integers are accepted as well, since a whole number may be stored as either kind. Beyond 2^53
// the conversion can round.
std::optional<double> PlistValue::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<PlistDate> PlistValue::date() const {
  if (auto* d = std::get_if<PlistDate>(&v_)) return *d;
  return std::nullopt;
}

// Null stands for both a missing key and a value that is no dictionary, so lookups on unexpected
// data need no type check first. The pointer refers into this value and is not owned by the
// caller.
const PlistValue* PlistValue::get(std::string_view key) const {
  const Dict* d = dict();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

const PlistValue* PlistValue::at(size_t index) const {
  const Array* a = array();
  if (!a || index >= a->size()) return nullptr;
  return &(*a)[index];
}

size_t PlistValue::count() const {
  if (const Array* a = array()) return a->size();
  if (const Dict* d = dict()) return d->size();
  return 0;
}

// A value of another type gives the fallback too; numbers are not turned into text.
std::string PlistValue::stringFor(std::string_view key, std::string_view fallback) const {
  const PlistValue* v = get(key);
  if (v && v->string()) return *v->string();
  return std::string(fallback);
}

// Anything but a dictionary is first replaced by an empty one, so its former content is lost. An
// existing key is overwritten, and the reference returned is to the stored value.
PlistValue& PlistValue::set(std::string key, PlistValue value) {
  if (!isDict()) v_ = Dict{};
  auto& d = std::get<Dict>(v_);
  return d.insert_or_assign(std::move(key), std::move(value)).first->second;
}

void PlistValue::erase(std::string_view key) {
  if (Dict* d = dict()) {
    auto it = d->find(key);
    if (it != d->end()) d->erase(it);
  }
}

// As in set(), a value of another kind is discarded and becomes an array holding just this item.
void PlistValue::append(PlistValue value) {
  if (!isArray()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
}

namespace {

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies a library node and everything below it, so the result outlives the tree. It recurses once
// per level and relies on the depth limit that parsePlist() checks beforehand.
PlistValue fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Negative integers are kept in two's complement by the library.
      return PlistValue(static_cast<int64_t>(u));
    }
    // A UID turns into an ordinary integer, so writing the value back gives an integer and no
    // longer a UID.
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return PlistValue(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      // The pointer belongs to the node, hence the copy. The explicit length is used rather than a
      // search for the terminator.
      const char* p = plist_get_string_ptr(node, &length);
      return PlistValue(std::string(p ? p : "", p ? length : 0));
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      Bytes bytes;
      if (p) bytes.assign(p, p + length);
      return PlistValue(std::move(bytes));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Seconds and microseconds are joined into one number: -2 and 500000 become -1.5.
      return PlistValue(PlistDate{static_cast<double>(sec) + usec / 1e6});
    }
    case PLIST_ARRAY: {
      PlistValue::Array array;
      uint32_t n = plist_array_get_size(node);
      array.reserve(n);
      for (uint32_t i = 0; i < n; ++i) array.push_back(fromNode(plist_array_get_item(node, i)));
      return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
      PlistValue::Dict dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
          free(key);
          break;
        }
        dict.insert_or_assign(std::string(key ? key : ""), fromNode(value));
        // The library allocates each key for the caller, who must free it; the iterator after the
        // loop likewise. The value still belongs to the tree and must not be freed.
        free(key);
      }
      free(it);
      return PlistValue(std::move(dict));
    }
    case PLIST_NONE:
      break;
  }
  return PlistValue();
}

// Builds a new tree that the caller must free. Items handed to an array or dictionary node become
// its property, so freeing the root frees them all. Strings and keys pass as C strings, which is
// why toXmlPlist() first rejects embedded NULs.
plist_t toNode(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::Bool:
      return plist_new_bool(*value.boolean() ? 1 : 0);
    case PlistValue::Kind::Integer:
      // The cast keeps the bit pattern, so -1 travels as 2^64 - 1 and fromNode() turns it back
      // into -1.
      return plist_new_uint(static_cast<uint64_t>(*value.integer()));
    case PlistValue::Kind::Real:
      return plist_new_real(*value.real());
    case PlistValue::Kind::String:
      return plist_new_string(value.string()->c_str());
    case PlistValue::Kind::Data: {
      const Bytes& b = *value.data();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case PlistValue::Kind::Date: {
      double s = value.date()->seconds;
      // Rounding down keeps the fraction positive for dates before the reference: -1.5 gives -2
      // seconds and 500000 microseconds.
      double whole = std::floor(s);
      // Converting a double outside the range of int32_t is undefined, so far dates are held at
      // the nearest limit.
      whole = std::clamp(whole, static_cast<double>(std::numeric_limits<int32_t>::min()),
                         static_cast<double>(std::numeric_limits<int32_t>::max()));
      auto usec = static_cast<int32_t>(std::lround((s - std::floor(s)) * 1e6));
      // A fraction such as 0.9999999 rounds to 1000000, a full second, which is not a valid
      // microsecond part.
      if (usec >= 1000000) usec = 999999;
      return plist_new_date(static_cast<int32_t>(whole), usec);
    }
    case PlistValue::Kind::Array: {
      plist_t a = plist_new_array();
      for (const auto& item : *value.array()) plist_array_append_item(a, toNode(item));
      return a;
    }
    case PlistValue::Kind::Dict: {
      plist_t d = plist_new_dict();
      for (const auto& [key, item] : *value.dict()) plist_dict_set_item(d, key.c_str(), toNode(item));
      return d;
    }
  }
  return plist_new_dict();
}

// Looks at strings and dictionary keys at every level. Data may hold zero bytes, because it is
// passed on with its length.
bool hasEmbeddedNul(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::String:
      return value.string()->find('\0') != std::string::npos;
    case PlistValue::Kind::Array:
      for (const auto& item : *value.array())
        if (hasEmbeddedNul(item)) return true;
      return false;
    case PlistValue::Kind::Dict:
      for (const auto& [key, item] : *value.dict())
        if (key.find('\0') != std::string::npos || hasEmbeddedNul(item)) return true;
      return false;
    default:
      return false;
  }
}

}  // namespace

Result<PlistValue> parsePlist(const void* data, size_t size) {
  if (size == 0) return Error{"empty property list"};
  // The library takes a 32-bit length, so a larger size would be cut by the casts below.
  if (size > std::numeric_limits<uint32_t>::max()) return Error{"property list too large"};
  const char* bytes = static_cast<const char*>(data);
  // The size test comes first so that a shorter input is not read past its end.
  bool binary = size >= 6 && std::memcmp(bytes, "bplist", 6) == 0;
  auto depth = binary ? binaryPlistDepth(bytes, size) : xmlPlistDepth(bytes, size);
  if (!depth) return depth.failure();
  // Both the library's tree and fromNode() nest as deep as the input, so the limit must be checked
  // before either is built, or a deeply nested list could exhaust the stack.
  if (*depth > kMaxPlistDepth) {
    return Error{"property list nested " + std::to_string(*depth) + " levels deep (limit " +
                 std::to_string(kMaxPlistDepth) + ")"};
  }
  plist_t root = nullptr;
  if (binary) {
    plist_from_bin(bytes, static_cast<uint32_t>(size), &root);
  } else {
    plist_from_xml(bytes, static_cast<uint32_t>(size), &root);
  }
  // Takes ownership before the check and the copy, so the tree is freed on each way out.
  PlistPtr owner(root);
  if (!root) return Error{binary ? "malformed binary property list" : "malformed XML property list"};
  return fromNode(root);
}

Result<PlistValue> readPlistFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return bytes.failure();
  auto value = parsePlist(bytes->data(), bytes->size());
  // The parser does not know the file, so its message gets the path here; a read error is passed
  // on unchanged.
  if (!value) return Error{path + ": " + value.error()};
  return value;
}

Result<std::string> toXmlPlist(const PlistValue& value) {
  // The library's strings are C strings; a NUL inside would silently cut them.
  if (hasEmbeddedNul(value)) return Error{"property list string contains a NUL character"};
  PlistPtr node(toNode(value));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  if (!xml) return Error{"cannot write property list"};
  // Copied by length before the library's buffer is released with its own free function.
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

Status writePlistFile(const std::string& path, const PlistValue& value, mode_t mode) {
  // The text is complete before the file is touched, so a value that cannot be converted leaves an
  // existing file as it was.
  auto xml = toXmlPlist(value);
  if (!xml) return Error{path + ": " + xml.error()};
  return writeFileAtomically(path, *xml, mode);
}

bool isExactString(const PlistValue* value, std::string_view literal) {
  return value && value->string() && *value->string() == literal;
}

bool truthValue(const PlistValue* value) {
  if (!value) return false;
  if (auto b = value->boolean()) return *b;
  if (auto i = value->integer()) return *i != 0;
  if (value->isReal()) return *value->real() != 0.0;
  if (const std::string* s = value->string()) {
    // The first character that is not blank decides: " Yes" and "1" are true, "no" and "0" are
    // false, and a blank string falls through to false.
    for (char c : *s) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
  }
  return false;
}

namespace {

// A decimal integer, optionally signed, with surrounding blanks allowed.
std::optional<int64_t> decimalInteger(const std::string& s) {
  // For " -42 ", start is 1, digits is 2 and end is 4, so "-42" is converted. A lone sign has no
  // digits and "12px" has something left over; both give nothing.
  size_t i = 0, n = s.size();
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  size_t start = i;
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = i;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits) return std::nullopt;
  size_t end = i;
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i != n) return std::nullopt;
  // strtoll() reports overflow only through errno and does not clear it on success, so an earlier
  // error must be reset first.
  errno = 0;
  long long v = std::strtoll(s.substr(start, end - start).c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

// Text counts only as a whole decimal number: "15" gives 15.0, while "1.5" gives nothing.
std::optional<double> numberValue(const PlistValue* value) {
  if (!value) return std::nullopt;
  if (value->isNumber()) return value->real();
  if (const std::string* s = value->string()) {
    if (auto i = decimalInteger(*s)) return static_cast<double>(*i);
  }
  return std::nullopt;
}

std::optional<int64_t> integerValue(const PlistValue* value) {
  if (!value) return std::nullopt;
  if (value->isInteger()) return value->integer();
  if (const std::string* s = value->string()) return decimalInteger(*s);
  if (value->isReal()) {
    double d = *value->real();
    // The bound lies just under 2^63, about 9.223e18, so the cast, which would be undefined out of
    // range, is always representable. Fractions are cut towards zero: -2.7 gives -2.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace platform
