// The uninstall log list: one XML file in the installer family's support
// folder that maps an entry name to the path of its per-application
// uninstall log. Component mode keeps it; the normal run does not touch it.
//
//   <UninstallLogList>
//     <UninstallLog AppName="entry name" FullPath="/path/of/entry.UnInstallLog.plist"/>
//   </UninstallLogList>
//
// A list file that cannot be read as XML loads as an empty list; before the
// first write replaces it, the unreadable file is kept beside it under a new
// name (".unreadable-" and the time), so its entries can still be recovered.
// Used on the main thread only; not locked.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Xml.h"

namespace ostrand {

class SystemServices;

inline constexpr const char* _UNINSTALL_LOGLIST_FOLDER = "/Library/Application Support/Korvid_Inc_IC/Trellis";
inline constexpr const char* _UNINSTALL_LOGLIST_NAME = "com.korvid.ic_uninstall_loglist.xml";

class UnInstallLogXML {
 public:
  // Created and loaded on first call.
  static UnInstallLogXML& sharedUnInstallLogXML();
  // A list loaded from the given logical folder (tests and tools).
  explicit UnInstallLogXML(std::string folder = _UNINSTALL_LOGLIST_FOLDER,
                           SystemServices* services = nullptr);

  std::string getDestinationFolderPath() const { return folder_; }
  std::string listPath() const;

  bool additionalUpdate(const std::string& name, const std::string& fullPath);
  bool deleteUpdate(const std::string& name);
  std::optional<std::string> getUninstallLogPath(const std::string& name) const;
  platform::XmlElement getLog(const std::string& name) const;
  bool addLog(const std::string& name, const std::string& fullPath);
  bool removeLog(const std::string& name);
  bool writeToLogList();
  void createUninstallLogList();

  const platform::XmlDocument& document() const { return *_unInstallDoc; }
  // Where the unreadable list was kept, once it was.
  const std::string& keptUnreadablePath() const { return keptAside_; }

 private:
  void load();
  bool keepUnreadableAside();

  std::optional<platform::XmlDocument> _unInstallDoc;
  std::string folder_;
  SystemServices* services_ = nullptr;
  bool unreadable_ = false;
  std::string keptAside_;
};

}  // namespace ostrand
