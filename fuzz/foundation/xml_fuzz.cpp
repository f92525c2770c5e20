// Parses arbitrary bytes in both modes, walks every element, edits the result
// and serialises it. Output must be stable and must parse again (leniently).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Xml.h"

namespace {

using platform::XmlDocument;
using platform::XmlElement;

// text() gathers a whole subtree, so it is asked of leaves only (and of the
// root once): asking it of every element made each input cost the square of
// its depth and held the fuzzer to a few hundred inputs a second.
size_t walk(const XmlElement& element) {
  size_t seen = element.name().size();
  for (const auto& [name, value] : element.attributes()) seen += name.size() + value.size();
  auto children = element.children();
  if (children.empty()) seen += element.text().size();
  for (const XmlElement& child : children) seen += walk(child);
  return seen;
}

void exercise(std::string_view text, XmlDocument::Mode mode) {
  auto doc = XmlDocument::parse(text, mode);
  if (!doc.ok()) return;
  XmlElement root = doc->root();
  if (!root) std::abort();
  walk(root);
  platform::discard(root.text(), "only a crash counts");
  std::string first = doc->toString();
  if (doc->toString() != first) std::abort();

  XmlElement added = root.appendChild("added", text.substr(0, 16));
  added.setAttribute("value", text.substr(0, 8));
  for (XmlElement child : root.children()) {
    if (child == added) continue;
    child.insertCopyAfter(child);
    child.remove();
    break;
  }
  std::string second = doc->toString();
  if (!XmlDocument::parse(second, XmlDocument::Mode::Lenient).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  exercise(text, XmlDocument::Mode::Strict);
  exercise(text, XmlDocument::Mode::Lenient);
  return 0;
}
