/*
 * Keeps the auto-update log as one XML tree in memory and moves it to and from its enciphered
 * file. A load takes the file's bytes through AU_CipherData and the XML parser into _allUserXML,
 * and a save takes the same way back. In between, the setters find an application's entry by the
 * text of its AppName, add one from a model when there is none, and change elements below it. All
 * of them share _allUserXML, so a load has to come first: without a document the lookups find
 * nothing and a save returns 2.
 */
#include "Prj/records/AULogXML.h"

#include <sys/stat.h>

#include "Prj/records/AU_CipherData.h"
#include "Prj/records/RecordFile.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::XmlDocument;
using platform::XmlElement;

namespace {

constexpr const char* kModelDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AppLocalList/>";
// The entry name goes in as text afterwards, so that no name can change the
// markup.
constexpr const char* kModelEntry =
    "<AppLocal><AppName></AppName><Lang/><FullPath></FullPath><Version></Version>"
    "<DisplayNames></DisplayNames><Region/><ZePOnly/></AppLocal>";

XmlElement insertTyped(XmlElement after, const char* element, const std::string& attribute,
                       const std::string& value, const std::string& text) {
  // The new element becomes the sibling right after the given one, so the caller fixes its place
  // in the entry. If the insertion fails, no attribute is set and the empty element is returned.
  XmlElement made = after.insertAfter(element, text);
  if (made) made.setAttribute(attribute, value);
  return made;
}

}  // namespace

AULogXML& AULogXML::sharedAULogXML() {
  static AULogXML shared;
  return shared;
}

AULogXML::AULogXML(std::string path) : path_(std::move(path)) {}

int AULogXML::loadFromFile() {
  const std::string real = platform::realPath(path_);
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link counts as an existing log even when its
  // target is missing.
  if (::lstat(real.c_str(), &st) != 0) {
    // Without a file the log starts as an empty list in memory. Nothing reaches the disk until
    // saveToFile.
    auto model = XmlDocument::parse(kModelDocument);
    if (!model) return 3;
    _allUserXML = std::move(*model);
    return 1;
  }
  auto bytes = platform::readFile(real);
  if (!bytes) return 1;
  auto cipher = AU_CipherData::initWithCiphertext(*bytes);
  if (!cipher) return 1;
  auto text = cipher->plaintext();
  // There is no text when a step of the deciphering failed or no passphrase is set; the logged
  // status tells which.
  if (!text) {
    platform::logText(platform::LogLevel::Warning,
                      path_ + " does not decipher (status " + std::to_string(cipher->status()) + ")");
    return 0;
  }
  return loadDocumentText(*text);
}

int AULogXML::loadDocumentText(const std::string& text) {
  // Parsing goes into a local document first. If the text does not parse or has another root
  // element, the document loaded earlier stays in place.
  auto parsed = XmlDocument::parse(text, XmlDocument::Mode::Lenient);
  if (!parsed) return 0;
  if (parsed->root().name() != "AppLocalList") return 2;
  _allUserXML = std::move(*parsed);
  return 1;
}

int AULogXML::saveToFile(platform::AuthorizationRef authRef) {
  if (!_allUserXML) return 2;
  auto cipher = AU_CipherData::initWithPlaintext(_allUserXML->toString());
  // The whole text is enciphered before the file is touched. A missing cipher object and a cipher
  // without output both end in 2, with the old file as it was.
  auto bytes = cipher ? cipher->ciphertext() : std::nullopt;
  if (!bytes) return 2;
  platform::Status put = replaceRecordFile(path_, *bytes, RecordWrite{authRef, services_});
  if (!put) {
    platform::logText(platform::LogLevel::Warning, put.error());
    return 1;
  }
  return 0;
}

// Gives the first entry that has an AppName child with exactly this text, case included. The
// result points into the document, so what the setters change through it is what saveToFile later
// writes.
XmlElement AULogXML::getAppLocalNode(const std::string& name) const {
  if (!_allUserXML) return {};
  for (const XmlElement& entry : _allUserXML->root().children()) {
    for (const XmlElement& child : entry.children("AppName")) {
      if (child.text() == name) return entry;
    }
  }
  return {};
}

// Fills in the name in a separate small document and then appends a copy of its root to the list.
// It does not look for an entry of the same name; entryFor does that before calling it.
void AULogXML::createAppLocal(const std::string& name) {
  if (!_allUserXML) return;
  auto model = XmlDocument::parse(kModelEntry);
  if (!model) return;
  XmlElement appName = model->root().firstChild("AppName");
  if (!appName) return;
  appName.setText(name);
  platform::discard(_allUserXML->root().appendCopy(model->root()), "the element is not used further");
}

XmlElement AULogXML::entryFor(const std::string& name) {
  XmlElement entry = getAppLocalNode(name);
  if (entry) return entry;
  createAppLocal(name);
  // createAppLocal returns nothing, so a second lookup both fetches the new entry and shows
  // whether it was made. It comes back empty when no document is loaded, which the setters turn
  // into 1.
  return getAppLocalNode(name);
}

// Writes the text into every child of that name, whatever attributes the child has. On an entry
// with a plain FullPath and a FullPath of Type "ParentInsFolder", setInstallFolder therefore
// overwrites both.
int AULogXML::setTagValue(const std::string& value, XmlElement node, const std::string& elementName) {
  std::vector<XmlElement> targets = node.children(elementName);
  if (targets.empty()) return 255;
  for (XmlElement& target : targets) target.setText(value);
  return 0;
}

int AULogXML::setAttributeValue(const std::optional<std::string>& value, XmlElement node,
                                const std::string& elementName, const std::string& attributeName) {
  // The element meant may be the node itself or its direct children of that name.
  std::vector<XmlElement> targets =
      node.name() == elementName ? std::vector<XmlElement>{node} : node.children(elementName);
  int result = 0;
  for (XmlElement& target : targets) {
    if (!value) {
      result = 255;
      continue;
    }
    // An element that lacks the attribute loses the ones it has, so it ends with this one alone.
    // An element that has it already keeps its others and just gets the new value.
    if (!target.attribute(attributeName)) {
      for (const auto& [other, _] : target.attributes()) target.removeAttribute(other);
    }
    target.setAttribute(attributeName, *value);
    // Reading the attribute back shows whether it was stored. One failure makes the result 255,
    // but the remaining elements are still handled.
    if (target.attribute(attributeName) != value) result = 255;
  }
  return result;
}

// Compares the whole attribute list, so {Type=Install} does not match an element that carries Type
// and a second attribute. If several elements match, the last one is returned.
XmlElement AULogXML::getTargetElement(const std::vector<XmlElement>& elements, const Attributes& attributes) {
  XmlElement found;
  for (const XmlElement& element : elements) {
    if (element.attributes() == attributes) found = element;
  }
  return found;
}

int AULogXML::setInstallFolder(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  return entry ? setTagValue(value, entry, "FullPath") : 1;
}

int AULogXML::setLang(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  return entry ? setAttributeValue(value, entry, "Lang", "Code") : 1;
}

int AULogXML::setRegion(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  if (!entry) return 1;
  // With an empty area name the Region element stays as it was, though entryFor may already have
  // added the entry.
  return setAttributeValue(value.empty() ? std::nullopt : std::optional<std::string>(value), entry, "Region",
                           "Region");
}

int AULogXML::setZePOnly(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  return entry ? setAttributeValue(value, entry, "ZePOnly", "Support") : 1;
}

int AULogXML::setVersion(const std::string& name, const std::string& value,
                         const std::optional<std::string>& type) {
  XmlElement entry = entryFor(name);
  if (!entry) return 1;
  if (!type) return setTagValue(value, entry, "Version");
  std::vector<XmlElement> versions = entry.children("Version");
  // The model's Version has no Type. The first such element is labelled "Application" before the
  // search, whichever type is being set. On a new entry, setting "Application" to 1.2 labels that
  // element, finds it below and fills it; setting "Uninstall" next finds no match and adds a
  // second Version.
  for (XmlElement& version : versions) {
    if (version.attributes().empty()) {
      version.setAttribute("Type", "Application");
      break;
    }
  }
  if (XmlElement target = getTargetElement(versions, {{"Type", *type}})) {
    target.setText(value);
    return 0;
  }
  // "Install" and "Uninstall" go behind the last Version, so the application's own version stays
  // ahead of them. Other types, or an entry without a Version, go right behind AppName.
  XmlElement after = (*type == "Uninstall" || *type == "Install") && !versions.empty()
                         ? versions.back()
                         : entry.firstChild("AppName");
  if (after) {
    platform::discard(insertTyped(after, "Version", "Type", *type, value), "the element is not used further");
  } else if (XmlElement made = entry.appendChild("Version", value)) {
    made.setAttribute("Type", *type);
  }
  return 0;
}

void AULogXML::setFullPathTagWithParentInsFolderAttribute(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  if (!entry) return;
  std::vector<XmlElement> paths = entry.children("FullPath");
  if (XmlElement target = getTargetElement(paths, {{"Type", "ParentInsFolder"}})) {
    // An existing parent folder element is updated in place. Otherwise one is added behind the
    // first FullPath, and an entry without a FullPath is left unchanged.
    target.setText(value);
  } else if (!paths.empty()) {
    platform::discard(insertTyped(paths.front(), "FullPath", "Type", "ParentInsFolder", value),
                      "the element is not used further");
  }
}

int AULogXML::setDisplayNameWithDict(const platform::PlistValue& dict, const std::string& name) {
  XmlElement entry = entryFor(name);
  if (!entry) return 1;
  XmlElement names = entry.firstChild("DisplayNames");
  if (!names) return 0;
  // The old names go first, so a language missing from the new dictionary does not linger. A value
  // that is not a string still gets its element, with empty text.
  for (XmlElement& child : names.children()) child.remove();
  if (const auto* entries = dict.dict()) {
    for (const auto& [lang, value] : *entries) {
      XmlElement made = names.appendChild("DisplayName", value.string() ? *value.string() : std::string());
      if (made) made.setAttribute("Lang", lang);
    }
  }
  return 0;
}

int AULogXML::setItemTag(const std::string& name, const std::string& value) {
  XmlElement entry = entryFor(name);
  if (!entry) return 1;
  std::vector<XmlElement> items = entry.children("Item");
  if (items.empty()) {
    std::vector<XmlElement> zepOnly = entry.children("ZePOnly");
    // The first Item goes behind the last ZePOnly, or to the end of the entry if there is none.
    if (!zepOnly.empty()) {
      platform::discard(insertTyped(zepOnly.back(), "Item", "FullPath", value, {}),
                        "the element is not used further");
    } else if (XmlElement made = entry.appendChild("Item")) {
      made.setAttribute("FullPath", value);
    }
  } else if (XmlElement same = getTargetElement(items, {{"FullPath", value}})) {
    // An Item with the same path is replaced at its own position, so a path recorded twice is
    // listed once. The new element has to go in before the old one is removed, because the old one
    // marks the place. With a and b present, setting a keeps the order a, b, and setting c gives
    // a, b, c.
    platform::discard(insertTyped(same, "Item", "FullPath", value, {}), "the element is not used further");
    same.remove();
  } else {
    platform::discard(insertTyped(items.back(), "Item", "FullPath", value, {}),
                      "the element is not used further");
  }
  return 0;
}

bool AULogXML::deleteAppLocal(const std::string& name) {
  XmlElement entry = getAppLocalNode(name);
  if (!entry) return false;
  entry.remove();
  // The second lookup confirms the removal. If two entries bear the name, the first is removed and
  // the result is false.
  return !getAppLocalNode(name);
}

}  // namespace ostrand
