// XML documents on libxml2, for the installer's record files and the online
// service's answers.
//
// Parsing never loads a DTD, never substitutes entities and never touches the
// network (XML_PARSE_NONET without XML_PARSE_NOENT, XML_PARSE_DTDLOAD or
// XML_PARSE_HUGE): an external entity stays an unexpanded reference instead of
// pulling in a local file, and libxml2's own amplification limits stay on.
// Internal entities are still expanded inside attribute values, so a parse
// whose entity lookups pass kMaxXmlEntityBytes of replacement text stops:
// nested entities could otherwise make a few hundred bytes cost megabytes.
// The lenient mode recovers what it can from damaged input, like a tidying
// parser, but refuses input beyond kMaxXmlBytes and trees deeper than
// kMaxXmlDepth.
//
// Reading never follows an entity reference: text() and attribute() give the
// character data that is really in the document, so a declared entity can
// neither pull in another file nor multiply itself into gigabytes. Text and
// attribute values written through this interface are stored as UTF-8 XML
// characters; anything else (broken UTF-8, control characters) becomes
// U+FFFD so that every saved document parses again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

struct _xmlNode;
struct _xmlDoc;

namespace platform {

inline constexpr size_t kMaxXmlBytes = 64u << 20;
inline constexpr int kMaxXmlDepth = 256;
inline constexpr size_t kMaxXmlEntityBytes = 64u << 10;

class XmlDocument;

// A non-owning handle to an element; valid while its document lives and the
// element has not been removed. A default-constructed handle is null.
class XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlElement& other) const { return node_ == other.node_; }

  std::string name() const;
  // The character data of the element and all its descendants, in document
  // order (the string value).
  std::string text() const;
  // Replaces all children by one text node.
  void setText(std::string_view text);
  // text() of the first child element with that name; empty when there is none.
  std::string childText(std::string_view name) const;

  // Element children only, in document order; with a name, only those.
  std::vector<XmlElement> children() const;
  std::vector<XmlElement> children(std::string_view name) const;
  XmlElement firstChild(std::string_view name) const;
  XmlElement parent() const;

  std::optional<std::string> attribute(std::string_view name) const;
  // Attributes in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;
  // Replaces the value of an existing attribute in place, or appends it.
  void setAttribute(std::string_view name, std::string_view value);
  void removeAttribute(std::string_view name);

  // Names must be XML names; a new element with any other name is not made
  // and the result is a null handle (setAttribute leaves the element alone).
  // Appends a new child element (with optional text) and returns it.
  XmlElement appendChild(std::string_view name, std::string_view text = {});
  // Inserts a new element right after this one, as its next sibling. The root
  // has no siblings: after the root nothing is inserted and the result is null.
  XmlElement insertAfter(std::string_view name, std::string_view text = {});
  // Moves a deep copy of other (possibly from another document) after this one.
  XmlElement insertCopyAfter(const XmlElement& other);
  XmlElement appendCopy(const XmlElement& other);
  // Unlinks and frees the element and its subtree; the handle becomes null.
  // The root stays (a document keeps exactly one), and its handle with it.
  void remove();

  _xmlNode* node() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

class XmlDocument {
 public:
  enum class Mode { Strict, Lenient };

  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  // A new document with one root element.
  static XmlDocument create(std::string_view root_name);
  static Result<XmlDocument> parse(std::string_view text, Mode mode = Mode::Strict);
  static Result<XmlDocument> parseFile(const std::string& path, Mode mode = Mode::Strict);

  XmlElement root() const;

  // Indented output with an XML declaration; empty elements in the short form.
  std::string toString() const;
  Status save(const std::string& path, mode_t mode = 0644) const;

 private:
  struct DocDeleter {
    void operator()(_xmlDoc* doc) const;
  };
  explicit XmlDocument(_xmlDoc* doc);
  std::unique_ptr<_xmlDoc, DocDeleter> doc_;
};

}  // namespace platform
