// The auto-update log: a machine-wide enciphered XML document that lists, per
// application installed with automatic-update support, where it lies, its
// versions, display names, area and language. The whole file is read at the
// start of a run, edited in memory and written back whole.
//
//   <AppLocalList>
//     <AppLocal>
//       <AppName>entry name</AppName> <Lang Code="All"/> <FullPath>folder</FullPath>
//       [<FullPath Type="ParentInsFolder">parent</FullPath>]
//       <Version Type="Application">1.2</Version> [<Version Type="Uninstall|Install">]
//       <DisplayNames><DisplayName Lang="key">name</DisplayName>...</DisplayNames>
//       <Region Region="area"/> <ZePOnly Support="Y|N"/> [<Item FullPath="path"/>...]
//     </AppLocal>
//   </AppLocalList>
//
// Setter results: 0 success; 1 the entry did not exist and could not be made;
// 255 the value was not applied. Used by one thread at a time (the install
// thread, or the main thread in component mode); not locked.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/auth/Authorization.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Xml.h"

namespace ostrand {

class SystemServices;

inline constexpr const char* _AULOGXML_PATH = "/Library/Preferences/com.korvid.ic_autoupdatelog.dat";

class AULogXML {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // The process's instance, empty until loadFromFile.
  static AULogXML& sharedAULogXML();
  // A log of its own at another (logical) path, for tools and tests.
  explicit AULogXML(std::string path = _AULOGXML_PATH);

  // 1 loaded or started from the model, 0 not readable (does not decipher or
  // parse), 2 wrong root element, 3 model not buildable.
  int loadFromFile();
  // The last steps of loadFromFile, on deciphered text: 1, 0 or 2.
  int loadDocumentText(const std::string& text);
  // 0 stored, 1 not put in place, 2 not enciphered. The old file stays whole
  // until the new one has replaced it.
  int saveToFile(platform::AuthorizationRef authRef);

  platform::XmlElement getAppLocalNode(const std::string& name) const;
  void createAppLocal(const std::string& name);
  int setInstallFolder(const std::string& name, const std::string& value);
  int setLang(const std::string& name, const std::string& value);
  // An empty area name counts as missing: 255.
  int setRegion(const std::string& name, const std::string& value);
  int setZePOnly(const std::string& name, const std::string& value);
  int setVersion(const std::string& name, const std::string& value, const std::optional<std::string>& type);
  int setDisplayNameWithDict(const platform::PlistValue& dict, const std::string& name);
  void setFullPathTagWithParentInsFolderAttribute(const std::string& name, const std::string& value);
  int setItemTag(const std::string& name, const std::string& value);
  bool deleteAppLocal(const std::string& name);

  static platform::XmlElement getTargetElement(const std::vector<platform::XmlElement>& elements,
                                               const Attributes& attributes);
  // value: nothing stands for a missing value, which is never applied.
  int setAttributeValue(const std::optional<std::string>& value, platform::XmlElement node,
                        const std::string& elementName, const std::string& attributeName);
  int setTagValue(const std::string& value, platform::XmlElement node, const std::string& elementName);

  // The document (nothing until the first successful load) and its text.
  const platform::XmlDocument* document() const { return _allUserXML ? &*_allUserXML : nullptr; }
  const std::string& path() const { return path_; }
  // Where the privileged runner of saveToFile comes from (tests).
  void setSystemServices(SystemServices* services) { services_ = services; }

 private:
  // The entry, made from the model when it is missing.
  platform::XmlElement entryFor(const std::string& name);

  std::optional<platform::XmlDocument> _allUserXML;
  std::string path_;
  SystemServices* services_ = nullptr;
};

}  // namespace ostrand
