/*
 * Wraps libxml2 trees: parses text into a document within fixed limits, lets handles read and edit
 * its elements, and writes it out again. Parser callbacks reach the ErrorSink of their own parse
 * through the context's _private field, so it must be set before parsing starts. A damaged
 * document taken in lenient mode has its characters repaired and is then written and parsed
 * strictly once more before it is returned. Text and attribute values set through a handle pass
 * through xmlCharacters(), which keeps the tree writable as UTF-8 XML.
 */
#include "platform/foundation/Xml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

// The result points into s: a temporary string passed here lives just until the end of the calling
// statement. libxml2 reads up to the first NUL.
const xmlChar* cx(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* cc(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// libxml2 2.9 sets up its tables lazily on first use, and that first use is
// not safe to race; do it once, before any document exists.
void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Collects the messages of one parse. Errors the parser raises reach it through
// the context's own handler; the few that libxml2 raises without a context
// (encoding conversion, output) are caught by a handler installed for this
// thread only while the parse runs, so nothing goes to stderr and two threads
// never see each other's messages.
struct ErrorSink {
  // The first error of the parse, as it would be shown; later ones are often just consequences of
  // it and are dropped.
  std::string first;
  // Replacement text handed out by entity lookups so far.
  size_t entityBytes = 0;
  bool entitiesTooLarge = false;

  static void onError(void* data, xmlErrorPtr error) {
    auto* sink = static_cast<ErrorSink*>(data);
    // Warnings are passed over, and a first message already stored is never overwritten.
    if (!sink || !error || error->level < XML_ERR_ERROR || !sink->first.empty()) return;
    std::string message = error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    sink->first = "line " + std::to_string(error->line) + ": " + message;
  }
  static void onContextError(void* ctx, xmlErrorPtr error) {
    // The parser hands over its context as user data by default; the sink hangs on that context.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    onError(ctxt ? ctxt->_private : nullptr, error);
  }
  // Swallows unstructured messages, which libxml2 would otherwise print to stderr.
  static void ignore(void*, const char*, ...) {}
};

// Every entity reference the parser meets (nested ones too) is looked up
// here; past kMaxXmlEntityBytes the parse stops.
xmlEntityPtr limitedEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
  auto* sink = static_cast<ErrorSink*>(ctxt->_private);
  if (!entity || !sink) return entity;
  // The replacement text counts again at each lookup: with a 1000-byte entity, 65 references make
  // 65000 bytes and pass, and the 66th goes beyond 65536 and stops the parse. A negative length
  // must not reach the unsigned sum, where it would become huge.
  sink->entityBytes += static_cast<size_t>(std::max(entity->length, 0));
  if (sink->entityBytes <= kMaxXmlEntityBytes) return entity;
  sink->entitiesTooLarge = true;
  xmlStopParser(ctxt);
  return nullptr;
}

// Installs the sink as this thread's libxml2 error handler and puts the previous handlers back on
// destruction. Scopes therefore nest, which parse() needs: it calls toString() and itself while
// its own scope is still open. The sink must outlive the scope.
class ThreadErrorScope {
 public:
  explicit ThreadErrorScope(ErrorSink* sink)
      : structured_(xmlStructuredError),
        structured_context_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        generic_context_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(sink, &ErrorSink::onError);
    xmlSetGenericErrorFunc(nullptr, &ErrorSink::ignore);
  }
  ~ThreadErrorScope() {
    xmlSetStructuredErrorFunc(structured_context_, structured_);
    xmlSetGenericErrorFunc(generic_context_, generic_);
  }
  ThreadErrorScope(const ThreadErrorScope&) = delete;
  ThreadErrorScope& operator=(const ThreadErrorScope&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
  xmlGenericErrorFunc generic_;
  void* generic_context_;
};

// Frees the context but not the tree in myDoc, which has to be taken over separately.
struct CtxtDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Gives the name as written in the document, "prefix:local" or just "local". Lookups compare this
// text and not the namespace address, so an element in a default namespace is found by its bare
// name.
std::string qualifiedName(const xmlChar* name, const xmlNs* ns) {
  std::string out;
  if (ns && ns->prefix) out = std::string(cc(ns->prefix)) + ":";
  if (name) out += cc(name);
  return out;
}

// Also false for null and for the document node, so testing a parent this way tells whether a node
// is the root.
bool isElement(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

bool validName(std::string_view name) {
  // An embedded NUL would end the C string early, and only the part before it would be checked.
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  return xmlValidateQName(cx(std::string(name)), 0) == 0;
}

// Pre-order walk over the elements below top, by parent links (no recursion,
// no stack): calls visit(element, depth below top) until it returns false.
template <typename Visit>
void walkElements(xmlNode* top, Visit visit) {
  xmlNode* node = top->children;
  int depth = 1;
  while (node && node != top) {
    // Only elements are entered. The child pointer of an entity reference leads to the entity's
    // declaration, from where the parent links would not come back to top.
    if (isElement(node)) {
      if (!visit(node, depth)) return;
      if (node->children) {
        node = node->children;
        ++depth;
        continue;
      }
    }
    // Climbs until some ancestor has a next sibling. In "<a><b><c/></b><d/></a>" with a as top, c
    // (depth 2) climbs to b (depth 1), whose sibling d is visited at depth 1; from d the climb
    // reaches a and the walk ends.
    while (node != top && !node->next) {
      node = node->parent;
      --depth;
    }
    if (node != top) node = node->next;
  }
}

// Character data directly inside one node list; entity references are skipped
// on purpose (see the header).
void appendCharacters(const xmlNode* first, std::string& out) {
  for (const xmlNode* n = first; n; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) out += cc(n->content);
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not
// well-formed (overlong, surrogate, beyond U+10FFFF, truncated).
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The leading bits of the first byte give the length; a continuation byte or 0xF8 and above
  // gives 0.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the payload bits of the first byte; each further byte adds six. For C3 A9 that is 3,
  // then 3 * 64 + 0x29 = 0xE9.
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The characters XML 1.0 allows. No upper bound is tested, because decodeUtf8() has already
// refused anything beyond U+10FFFF.
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// Copies text with U+FFFD in place of whatever XML cannot hold. Malformed input advances by one
// byte, so decoding resumes at the next possible start: a truncated E2 82 becomes two
// replacements, while a well-formed control character becomes one. The result can be longer than
// the input.
std::string xmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = decodeUtf8(text, i, cp);
    if (len == 0 || !isXmlChar(cp)) {
      out += "\xEF\xBF\xBD";
      i += len == 0 ? 1 : len;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Frees all present children, so handles to elements among them or below them become invalid.
// Empty text leaves the node without children, which is written in the short form.
void replaceChildrenByText(xmlNode* node, std::string_view text) {
  while (node->children) {
    xmlNode* child = node->children;
    // Unlinking comes first: xmlFreeNode does not mend the links of the parent and siblings.
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
  if (text.empty()) return;
  std::string clean = xmlCharacters(text);
  // The text node holds raw characters; "&" and "<" are escaped when the document is written.
  xmlAddChild(node, xmlNewDocTextLen(node->doc, cx(clean), static_cast<int>(clean.size())));
}

// Makes an element that belongs to no parent yet; the caller must link it into the tree. Returns
// null for an invalid name.
xmlNode* newElement(xmlDoc* doc, std::string_view name, std::string_view text) {
  if (!validName(name)) return nullptr;
  // No content is passed here, because libxml2 would read entity references in it; the text is
  // added as a plain text node instead.
  xmlNode* element = xmlNewDocNode(doc, nullptr, cx(std::string(name)), nullptr);
  if (element) replaceChildrenByText(element, text);
  return element;
}

xmlAttr* findAttribute(xmlNode* node, std::string_view name) {
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (qualifiedName(a->name, a->ns) == name) return a;
  }
  return nullptr;
}

// Refuses trees deeper than kMaxXmlDepth; the root counts as level 1.
bool tooDeep(xmlNode* root) {
  bool deep = false;
  walkElements(root, [&](xmlNode*, int depth) {
    // The walk counts the root's children as 1, hence the added 1: depth 255 is level 256 and
    // passes, depth 256 is level 257 and ends the walk.
    deep = depth + 1 > kMaxXmlDepth;
    return !deep;
  });
  return deep;
}

// Names too: "<\xF9x>" is taken as an element named "\xF9x".
void repairName(xmlNode* node) {
  if (!node->name) return;
  std::string_view name(cc(node->name));
  std::string clean = xmlCharacters(name);
  // U+FFFD is itself allowed in XML names, so the repaired name can be parsed again.
  if (clean != name) xmlNodeSetName(node, cx(clean));
}

// The recovering parser keeps bytes that are not UTF-8 (or not XML
// characters) as they came, and a document holding them could not be read
// back once written: each such character becomes U+FFFD.
void repairCharacters(xmlNode* first) {
  for (xmlNode* n = first; n; n = n->next) {
    const bool characters = n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
                            n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
    if (!characters) continue;
    // A processing instruction carries its target in the name field, which needs the same repair
    // as its content.
    if (n->type == XML_PI_NODE) repairName(n);
    if (!n->content) continue;
    std::string_view text(cc(n->content));
    std::string clean = xmlCharacters(text);
    if (clean != text) xmlNodeSetContentLen(n, cx(clean), static_cast<int>(clean.size()));
  }
}

// Takes the pointer by reference because a repaired string replaces the old one in the tree. The
// copy comes from xmlStrdup, since libxml2 later releases it with its own allocator. A default
// namespace has no prefix, hence the null check.
void repairNamespaceText(const xmlChar*& text) {
  if (!text) return;
  std::string_view view(cc(text));
  std::string clean = xmlCharacters(view);
  if (clean == view) return;
  xmlFree(const_cast<xmlChar*>(text));
  text = xmlStrdup(cx(clean));
}

// Repairs the element's name, the character nodes directly below it, its attributes and the
// namespaces declared on it. Child elements are left to the walk in repairDocumentCharacters().
void repairElementCharacters(xmlNode* element) {
  repairName(element);
  repairCharacters(element->children);
  for (xmlAttr* a = element->properties; a; a = a->next) {
    // xmlAttr begins with the same fields as xmlNode, including type and name, which is what makes
    // this cast work.
    repairName(reinterpret_cast<xmlNode*>(a));
    repairCharacters(a->children);
  }
  for (xmlNs* ns = element->nsDef; ns; ns = ns->next) {
    repairNamespaceText(ns->prefix);
    repairNamespaceText(ns->href);
  }
}

void repairDocumentCharacters(xmlDoc* doc, xmlNode* root) {
  // Comments and processing instructions beside the root hang on the document itself, where the
  // walk does not go.
  repairCharacters(doc->children);
  // walkElements() starts below its top, so the root is handled on its own.
  repairElementCharacters(root);
  walkElements(root, [](xmlNode* element, int) {
    repairElementCharacters(element);
    return true;
  });
}

}  // namespace

// ---- XmlElement ----

std::string XmlElement::name() const { return node_ ? qualifiedName(node_->name, node_->ns) : std::string(); }

std::string XmlElement::text() const {
  // The string value: every character of the element's descendants in
  // document order, so that "<a>x<b>y</b>z</a>" reads "xyz".
  std::string out;
  if (!node_) return out;
  const xmlNode* node = node_->children;
  while (node && node != node_) {
    if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
      out += cc(node->content);
    // After an element's children are done, the climb below goes on with its next sibling: that is
    // how "z" follows "y" in the example.
    if (isElement(node) && node->children) {
      node = node->children;
      continue;
    }
    while (node != node_ && !node->next) node = node->parent;
    if (node != node_) node = node->next;
  }
  return out;
}

void XmlElement::setText(std::string_view text) {
  if (node_) replaceChildrenByText(node_, text);
}

// A missing child gives a null handle, whose text() is empty, so no check is needed in between.
std::string XmlElement::childText(std::string_view name) const { return firstChild(name).text(); }

std::vector<XmlElement> XmlElement::children() const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (isElement(n)) out.emplace_back(n);
  }
  return out;
}

// The name must carry the prefix used in the document, if there is one.
std::vector<XmlElement> XmlElement::children(std::string_view name) const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (isElement(n) && qualifiedName(n->name, n->ns) == name) out.emplace_back(n);
  }
  return out;
}

XmlElement XmlElement::firstChild(std::string_view name) const {
  if (!node_) return {};
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (isElement(n) && qualifiedName(n->name, n->ns) == name) return XmlElement(n);
  }
  return {};
}

XmlElement XmlElement::parent() const {
  // The root's parent is the document node and not an element, so the root gives a null handle.
  return node_ && isElement(node_->parent) ? XmlElement(node_->parent) : XmlElement();
}

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  xmlAttr* a = findAttribute(node_, name);
  // An absent attribute gives nullopt; one that is present but empty gives "".
  if (!a) return std::nullopt;
  std::string value;
  appendCharacters(a->children, value);
  return value;
}

// Namespace declarations are not listed: libxml2 keeps them apart from the attributes.
std::vector<std::pair<std::string, std::string>> XmlElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!node_) return out;
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    std::string value;
    appendCharacters(a->children, value);
    out.emplace_back(qualifiedName(a->name, a->ns), std::move(value));
  }
  return out;
}

void XmlElement::setAttribute(std::string_view name, std::string_view value) {
  if (!node_) return;
  std::string clean = xmlCharacters(value);
  if (xmlAttr* a = findAttribute(node_, name)) {
    // Naming the attribute's own namespace finds this very attribute, whose
    // value libxml2 then replaces where it stands.
    xmlSetNsProp(node_, a->ns, a->name, cx(clean));
    return;
  }
  // An invalid name is ignored without notice. For a new name with a prefix, xmlSetProp looks up
  // the namespace in scope and attaches it if found.
  if (validName(name)) xmlSetProp(node_, cx(std::string(name)), cx(clean));
}

void XmlElement::removeAttribute(std::string_view name) {
  if (!node_) return;
  if (xmlAttr* a = findAttribute(node_, name)) xmlRemoveProp(a);
}

XmlElement XmlElement::appendChild(std::string_view name, std::string_view text) {
  if (!node_) return {};
  xmlNode* child = newElement(node_->doc, name, text);
  // Once linked, the child belongs to the document; the handle returned owns nothing.
  return child ? XmlElement(xmlAddChild(node_, child)) : XmlElement();
}

// The new element goes directly behind this one, so repeated calls on one handle come out
// reversed: inserting b and then c after a gives a, c, b.
XmlElement XmlElement::insertAfter(std::string_view name, std::string_view text) {
  if (!node_ || !isElement(node_->parent)) return {};
  xmlNode* sibling = newElement(node_->doc, name, text);
  return sibling ? XmlElement(xmlAddNextSibling(node_, sibling)) : XmlElement();
}

XmlElement XmlElement::insertCopyAfter(const XmlElement& other) {
  if (!node_ || !other || !isElement(node_->parent)) return {};
  // The copy is complete before it is linked, so other may be this element or one that contains
  // it. It is made for the target document, and other stays where it is.
  xmlNode* copy = xmlDocCopyNode(other.node_, node_->doc, 1);
  return copy ? XmlElement(xmlAddNextSibling(node_, copy)) : XmlElement();
}

XmlElement XmlElement::appendCopy(const XmlElement& other) {
  if (!node_ || !other) return {};
  xmlNode* copy = xmlDocCopyNode(other.node_, node_->doc, 1);
  return copy ? XmlElement(xmlAddChild(node_, copy)) : XmlElement();
}

void XmlElement::remove() {
  if (!node_ || !isElement(node_->parent)) return;
  xmlUnlinkNode(node_);
  xmlFreeNode(node_);
  // Only this handle is cleared; other handles to the element or its descendants are left dangling
  // and must not be used.
  node_ = nullptr;
}

// ---- XmlDocument ----

void XmlDocument::DocDeleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

XmlDocument::XmlDocument(_xmlDoc* doc) : doc_(doc) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

// If libxml2 cannot allocate the document, the result holds none: root() is then null and
// toString() is empty.
XmlDocument XmlDocument::create(std::string_view root_name) {
  initLibxml();
  xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc) xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, cx(std::string(root_name)), nullptr));
  return XmlDocument(doc);
}

// Checks in a fixed order: size, entity limit, well-formedness (strict mode), presence of a root,
// depth, and last the repair of damaged input. The error text prefers the parser's first message,
// with its line, over the general fallback.
Result<XmlDocument> XmlDocument::parse(std::string_view text, Mode mode) {
  initLibxml();
  // Must come before the size is cast to int below; 64 MiB still fits.
  if (text.size() > kMaxXmlBytes) {
    return Error{"XML document too large (" + std::to_string(text.size()) + " bytes, limit " +
                 std::to_string(kMaxXmlBytes) + ")"};
  }
  if (text.empty()) return Error{"malformed XML: the document is empty"};
  // Declared before the scope and the context, so it is destroyed after both, which hold pointers
  // to it.
  ErrorSink sink;
  ThreadErrorScope scope(&sink);
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(
      xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
  if (!ctxt) return Error{"cannot set up the XML parser"};
  ctxt->_private = &sink;
  ctxt->sax->serror = &ErrorSink::onContextError;
  ctxt->sax->getEntity = &limitedEntity;
  // Dropping blank nodes between elements lets toString() indent the tree anew.
  int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
  if (mode == Mode::Lenient) options |= XML_PARSE_RECOVER;
  xmlCtxtUseOptions(ctxt.get(), options);

  xmlParseDocument(ctxt.get());
  // From here on doc owns the tree, so each early return below frees it, even a partial one.
  XmlDocument doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  bool well_formed = ctxt->wellFormed != 0;
  auto failure = [&](const std::string& fallback) {
    return Error{"malformed XML: " + (sink.first.empty() ? fallback : sink.first)};
  };
  // Tested in both modes before the tree is looked at: a stopped parse leaves a cut-off tree that
  // lenient mode could take for a recovered one.
  if (sink.entitiesTooLarge) {
    return Error{"XML entities expand to more than " + std::to_string(kMaxXmlEntityBytes) + " bytes"};
  }
  if (mode == Mode::Strict && !well_formed) return failure("not well-formed");
  xmlNode* root = doc.doc_ ? xmlDocGetRootElement(doc.doc_.get()) : nullptr;
  if (!root) return failure("no root element");
  if (tooDeep(root)) {
    return Error{"XML tree nested deeper than " + std::to_string(kMaxXmlDepth) + " levels"};
  }
  if (!well_formed) {
    // Reached only in lenient mode. The strict parse below cannot come back here, since it returns
    // at its first well-formedness failure, so the recursion is one level deep.
    repairDocumentCharacters(doc.doc_.get(), root);
    // What else the recovery kept that XML cannot say (an "<?xml ...?>"
    // after the start, say) refuses the document: a repaired document must
    // read back once it is written.
    if (!parse(doc.toString(), Mode::Strict)) return failure("cannot be repaired");
  }
  return doc;
}

Result<XmlDocument> XmlDocument::parseFile(const std::string& path, Mode mode) {
  // The size limit is passed to the reader as well. A read failure is handed on as it is, while a
  // parse error gets the path put in front.
  auto text = readTextFile(path, kMaxXmlBytes);
  if (!text) return text.failure();
  auto doc = parse(*text, mode);
  if (!doc) return Error{path + ": " + doc.error()};
  return doc;
}

XmlElement XmlDocument::root() const {
  return doc_ ? XmlElement(xmlDocGetRootElement(doc_.get())) : XmlElement();
}

std::string XmlDocument::toString() const {
  if (!doc_) return {};
  // Collects output errors so that they do not reach stderr; the message itself is not used.
  ErrorSink sink;
  ThreadErrorScope scope(&sink);
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_.get(), &memory, &size, "UTF-8", 1);
  // libxml2 allocates the buffer, which is copied and then released with xmlFree. On failure it
  // stays null and the result is "".
  std::string out = memory ? std::string(cc(memory), static_cast<size_t>(size)) : std::string();
  xmlFree(memory);
  return out;
}

Status XmlDocument::save(const std::string& path, mode_t mode) const {
  std::string text = toString();
  // Empty text means that there is no document or that writing it out failed; stopping here keeps
  // an existing file from being replaced by an empty one.
  if (text.empty()) return Error{"cannot save an empty XML document to " + path};
  return writeFileAtomically(path, text, mode);
}

}  // namespace platform
