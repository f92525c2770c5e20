/*
 * Builds the registration request in two passes over the same template code. A Writer without a
 * buffer first counts the bytes, then a Secret of exactly that size is filled by a second Writer,
 * so the password never passes through a growing string. Values and namespace names go through
 * escapeXmlText, while the template's own markup is written raw.
 */
#include "Prj/registration/RequestDocument.h"

#include <cstring>
#include <initializer_list>

#include "platform/foundation/Settings.h"

namespace ostrand {
namespace {

constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// The length of the UTF-8 sequence at s[i] when it is one XML 1.0 allows, 0
// otherwise.
size_t xmlCharLength(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F leaves 2; the
  // two following bytes then make it 0x82 and 0x20AC.
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point for each length, which rejects overlong forms: C0 AF decodes to 0x2F,
  // below the 0x80 that two bytes require.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
    return 0;
  return n;
}

// Writes pieces into a buffer, or only counts them.
class Writer {
 public:
  // Writes are not checked against a bound, so a non-null buffer must hold all that a counting
  // pass over the same input reported.
  explicit Writer(char* out) : out_(out) {}
  void raw(std::string_view text) {
    if (out_) std::memcpy(out_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void text(std::string_view text) { size_ += escapeXmlText(text, out_ ? out_ + size_ : nullptr); }
  size_t size() const { return size_; }

 private:
  char* out_;
  size_t size_ = 0;
};

void element(Writer& w, std::string_view indent, std::string_view name, std::string_view value) {
  w.raw(indent);
  w.raw("<");
  w.raw(name);
  w.raw(">");
  w.text(value);
  w.raw("</");
  w.raw(name);
  w.raw(">\n");
}

void write(Writer& w, const ServiceNamespaces& ns, const RequestValues& v) {
  w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registration:req_0122");
  for (auto [prefix, uri] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"registration", ns.registration}, {"nbe", ns.nbe}, {"cap", ns.cap}, {"xsd", kSchemaInstance}}) {
    w.raw(" xmlns:");
    w.raw(prefix);
    w.raw("=\"");
    w.text(uri);
    w.raw("\"");
  }
  w.raw(">\n  <cap:communication>\n");
  element(w, "    ", "cap:protocol", v.protocol);
  element(w, "    ", "cap:area", v.area);
  element(w, "    ", "cap:agent", v.agent);
  w.raw("  </cap:communication>\n  <registration:user>\n");
  element(w, "    ", "registration:registration_type", "1");
  // With authority set, both elements are written even when their values are empty.
  if (v.withAuthority) {
    w.raw("    <nbe:authority>\n");
    element(w, "      ", "nbe:email", v.email);
    element(w, "      ", "nbe:password", v.password);
    w.raw("    </nbe:authority>\n");
  }
  w.raw("  </registration:user>\n</registration:req_0122>\n");
}

}  // namespace

ServiceNamespaces serviceNamespaces() {
  const auto& s = platform::settings();
  return {s.string("ZEP_NS_REGISTRATION", "http://ns.zep.korvid.com/registration"),
          s.string("ZEP_NS_NBE", "http://ns.zep.korvid.com/nbe"),
          s.string("ZEP_NS_CAP", "http://ns.zep.korvid.com/cap")};
}

size_t escapeXmlText(std::string_view text, char* out) {
  size_t size = 0;
  auto put = [&](std::string_view piece) {
    if (out) std::memcpy(out + size, piece.data(), piece.size());
    size += piece.size();
  };
  for (size_t i = 0; i < text.size();) {
    switch (text[i]) {
      case '&':
        put("&amp;");
        ++i;
        continue;
      case '<':
        put("&lt;");
        ++i;
        continue;
      case '>':
        put("&gt;");
        ++i;
        continue;
      case '"':
        put("&quot;");
        ++i;
        continue;
      case '\'':
        put("&apos;");
        ++i;
        continue;
      default:
        break;
    }
    size_t n = xmlCharLength(text, i);
    // Only one byte is skipped, so reading resumes at the very next one and a valid character
    // after a broken byte survives. C0 AF therefore gives two replacement characters.
    if (n == 0) {
      put("\xEF\xBF\xBD");
      ++i;
    } else {
      put(text.substr(i, n));
      i += n;
    }
  }
  return size;
}

sorrel::Secret buildRequestDocument(const ServiceNamespaces& namespaces, const RequestValues& values) {
  // Both passes must see unchanged values, or the size would no longer fit.
  Writer counter(nullptr);
  write(counter, namespaces, values);
  sorrel::Secret document(counter.size());
  Writer writer(document.data());
  write(writer, namespaces, values);
  return document;
}

}  // namespace ostrand
