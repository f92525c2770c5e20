// MIGetInfo: what the installer asks about its surroundings and the items it
// installs: its launcher, running applications, version figures and their
// order, modification dates, relative paths and localised item names. Paths
// are logical paths. One shared instance (sharedMIGetInfo); the operations
// may be called from any thread.
//
// The registration operations of this class live with the registration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events/AEDesc.h"
#include "platform/foundation/Plist.h"

namespace platform {
class XmlDocument;
}
namespace sorrel {
class Secret;
}

using ProcessSerialNumber = platform::ProcessSerialNumber;

// The process information the launcher question needs; the Process Manager
// of the Apple-event layer may take over, the default reads /proc: the
// launcher of a process is its parent, and its creator is the
// CFBundleSignature of the bundle whose executable it runs ("????" without).
class ProcessInformation {
 public:
  virtual ~ProcessInformation() = default;
  virtual std::optional<ProcessSerialNumber> currentProcess() = 0;
  virtual std::optional<ProcessSerialNumber> launcherOf(const ProcessSerialNumber& process) = 0;
  virtual std::optional<std::string> creatorOf(const ProcessSerialNumber& process) = 0;
};

class MIGetInfo {
 public:
  static MIGetInfo& sharedMIGetInfo();

  // Where the two language codes of the string table come from (keys
  // "ISOLangCode" and "langCode"); the string resources install theirs. The
  // default looks the key up in the main bundle's "Localizable_en" table.
  void setStringLookup(std::function<std::string(std::string_view key)> lookup);
  void setProcessInformation(std::shared_ptr<ProcessInformation> information);

  // The launcher's creator code in quotes ("'TRMc'"); remembers its serial
  // number. Nothing when the process information cannot be read.
  std::optional<std::string> signatureOfKickstand();
  ProcessSerialNumber processNumberOfKickstand() const;

  bool isAlreadyBooted(const std::string& applicationName);
  // Exact, case-sensitive comparison of the entry's value for key.
  bool isAlreadyBooted(const std::string& value, const std::string& key);

  // Figure 1 to 4 of a dot-separated version; 0 for a missing piece or figure.
  int32_t numberWithCFBundleVersion(const std::string& version, int figure) const;
  // 1 when a is newer, -1 when b is, 0 when the four figures are equal.
  int numberWithCompareVersion(const std::string& a, const std::string& b) const;
  // True when a exists and b does not, or a was modified later than b.
  bool compareModificationDate(const std::string& a, const std::string& b) const;
  std::string absolutePathFromCurrentPath(const std::string& base, const std::string& path) const;
  // Either dictionary may be absent (nullptr).
  std::optional<std::string> localizedStringWithNewDict(const platform::PlistValue* newDict,
                                                        const platform::PlistValue* oldDict) const;
  std::string localizedDisplayNameFromAppInfoDict(const platform::PlistValue& item) const;

  // --- Online-service registration (defined in Prj/registration/) ---
  // The sign-in data of the two preference files of the user's home folder
  // (keys "IC_userID", "IC_ciphertext", "IC_accessed" and the "IJ_" ones);
  // possibly empty, never a failure.
  platform::PlistValue dictionaryOfZEPUserInfo() const;
  // The whole exchange with the service; {"status": 0, "URL": ...} or
  // {"status": 1}. Blocks for up to three request time-outs: call it off the
  // main thread.
  platform::PlistValue registerUrlDictWithZePUrl(const std::string& zepUrl,
                                                 const platform::PlistValue& userInfo);
  // One GET or POST; the answer when the service answered 200.
  std::optional<std::string> getZEPResponse(const std::string& url, const std::string& agent);
  std::optional<std::string> postToServer(const std::string& url, const sorrel::Secret& xmlBody,
                                          const std::string& agent);
  // The registration request document (it may carry the plain password).
  sorrel::Secret createXMLString(const platform::PlistValue& userInfo, const std::string& materialXML,
                                 const std::string& agent);
  std::optional<std::string> searchStatus(const std::string& answer, std::string_view parentName,
                                          std::string_view childTagName);
  std::optional<std::string> searchRegistURL(const std::string& answer, std::string_view regURLTag);
  // The chosen API set: its position among the root's "cap:cap_api_set"
  // children and its protocol text.
  std::optional<std::pair<size_t, std::string>> searchProtocolVersionAndParentIndex(
      const platform::XmlDocument& document);
  std::optional<std::string> getURLStrings(const std::string& answer, std::string_view parentName,
                                           std::string_view tagValue);
  // "Trellis/<CFBundleVersion without its last part>(Macintosh)".
  std::string agentValue() const;

 private:
  MIGetInfo() = default;
  std::string languageText(std::string_view key) const;

  std::atomic<uint64_t> mpPSN_{0};  // high word, low word
  mutable std::mutex mutex_;
  std::function<std::string(std::string_view)> lookup_;
  std::shared_ptr<ProcessInformation> processes_;
};
